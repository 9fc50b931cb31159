// Data-file attributes (7/17) and variable attributes (7/18).
//
// Both records have element size 1 and the text as payload, without NUL or
// padding:
//
//   7/17 payload   = attribute-set
//   7/18 payload   = var-set { "/" var-set }
//   var-set        = long-variable-name ":" attribute-set
//   attribute-set  = attribute { attribute }       (no separator)
//   attribute      = name "(" value { value } ")"
//   value          = "'" bytes "'" LF
//
// Quotes inside a value are neither doubled nor escaped: a value ends at the
// first quote that is directly followed by LF, so a value can hold neither a
// line feed nor the pair quote-LF. Several values in one pair of parentheses
// form an array whose first value is element 1 (name[1] for users; the index
// is not in the text). A variable's role travels as the variable attribute
// $@Role with one decimal digit, 0..5.
//
// Texts are the file's bytes; nothing is converted here. Parsing never
// fails: what cannot be used becomes a warning appended to the caller's list.
// Allocation failure surfaces as std::bad_alloc.
#ifndef KOVA_RECORDS_ATTRIBUTES_RECORD_H
#define KOVA_RECORDS_ATTRIBUTES_RECORD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kova {

constexpr std::int32_t kSubtypeFileAttributes = 17;
constexpr std::int32_t kSubtypeVariableAttributes = 18;

// The longest value the writer emits.
constexpr std::size_t kMaxAttributeValueBytes = 32767;

// One attribute: values[0] is element 1.
struct Attribute {
  std::string name;
  std::vector<std::string> values;
};

enum class VariableRole : std::int8_t {
  Input = 0,
  Target = 1,
  Both = 2,
  None = 3,
  Partition = 4,
  Split = 5,
};

// The attributes of one variable. The role is kept apart from the ordinary
// attributes and never appears among them. role empty: the text had no
// $@Role (the variable is an input); the emitter writes $@Role exactly when
// role holds a value.
struct VariableAttributes {
  std::string variable;  // long name, as spelled in the text
  std::optional<VariableRole> role;
  std::vector<Attribute> attributes;

  VariableRole effectiveRole() const noexcept { return role.value_or(VariableRole::Input); }
};

// "input", "target", "both", "none", "partition", "split".
const char* roleName(VariableRole role) noexcept;
// The role of a name of roleName, compared without regard to ASCII case.
// False for any other text.
bool roleFromName(std::string_view name, VariableRole* role) noexcept;
// The role of a $@Role value: exactly one digit 0..5. False otherwise.
bool roleFromCode(std::string_view value, VariableRole* role) noexcept;

// Parses a 7/17 payload. Attributes in text order; a name given twice (ASCII
// case ignored) keeps its first position and takes the later values. On a
// syntax error the attributes completed before it are kept, one warning
// names the offset, and the rest of the text is dropped.
std::vector<Attribute> parseFileAttributes(std::string_view payload,
                                           std::vector<std::string>& warnings);

// Parses a 7/18 payload, as parseFileAttributes. $@Role (ASCII case ignored)
// goes to role; a value other than one digit 0..5 gives role input and a
// warning. A variable named twice (ASCII case ignored) is merged as by
// VariableAttributesMerger.
std::vector<VariableAttributes> parseVariableAttributes(std::string_view payload,
                                                        std::vector<std::string>& warnings);

// A 7/18 record as views into its payload: the variables in order, each
// with its role and its run of attributes (the role not among them), each
// attribute with its run of values.
struct AttributeViews {
  struct Variable {
    std::string_view name;
    std::optional<VariableRole> role;
    std::size_t firstAttribute = 0;
    std::size_t attributeCount = 0;
  };
  struct Item {
    std::string_view name;
    std::size_t firstValue = 0;
    std::size_t valueCount = 0;
  };
  std::vector<Variable> variables;
  std::vector<Item> attributes;
  std::vector<std::string_view> values;
};

// Parses a 7/18 payload as parseVariableAttributes does, without a copy of
// any text, for the usual record that names each variable once and each
// attribute once within a variable, with at most AttributeIndex::kScan
// attributes a variable (ASCII case ignored): then *out holds what
// parseVariableAttributes returns, in its order, and the same warnings are
// appended. False for any other record, with *out cleared and warnings
// unchanged: the caller takes parseVariableAttributes, which merges.
bool parseVariableAttributeViews(std::string_view payload, AttributeViews* out,
                                 std::vector<std::string>& warnings);

// Merges parsed 7/18 records: a variable already held (ASCII case ignored)
// takes the new attributes, a name given again replacing its values in
// place, and the new role when one is given; other variables are appended in
// their order. Lookups are hashed, so one record per variable stays linear.
// Finds the attributes of one owner by name without regard to ASCII case
// while adding to them: a scan while the list is short (the usual few
// attributes need no index), an index of lower-cased names once it holds
// kScan of them.
class AttributeIndex {
 public:
  static constexpr std::size_t kScan = 8;

  // Adds a to list, replacing the values of an attribute of the same name.
  // list is the one given to every earlier call; before the first, it may
  // hold attributes already, none of them twice.
  void add(std::vector<Attribute>& list, Attribute a);

 private:
  std::unordered_map<std::string, std::size_t> index_;  // lower-cased name
};

class VariableAttributesMerger {
 public:
  void add(std::vector<VariableAttributes> record);
  void add(VariableAttributes variable);
  const std::vector<VariableAttributes>& variables() const noexcept { return merged_; }
  // Hands out the merged variables and leaves the merger empty.
  std::vector<VariableAttributes> take();

 private:
  // The position in merged_ of the variable named name (ASCII case
  // ignored); when there is none, position is added for it as given.
  // There must be a free slot (growSlots).
  std::size_t findOrAdd(std::string_view name, std::size_t position) noexcept;
  void growSlots();

  std::vector<VariableAttributes> merged_;
  // Open addressing over merged_ by a hash of the lower-cased name: position
  // + 1 (0: free) beside the hash, so that no name is copied.
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position = 0;
  };
  std::vector<Slot> slots_;
  std::vector<AttributeIndex> attributeIndex_;
};

// Appends a whole 7/17 record (head and text) to out; nothing for no
// attributes. False, with out unchanged and *error (when given) set, when
// the attributes cannot be written as the syntax above: an empty name or one
// holding ( ) ' / : [ ] or a blank or control byte, an attribute without
// values, a value holding LF or longer than kMaxAttributeValueBytes, or a
// text too long for a record.
bool emitFileAttributes(const std::vector<Attribute>& attributes, bool swap, std::string& out,
                        std::string* error = nullptr);

// Appends one 7/18 record for all variables that have a role or attributes,
// in their order, $@Role first in each; nothing when none has. Refuses as
// emitFileAttributes, also for an empty variable name or one holding the
// bytes refused in names.
bool emitVariableAttributes(const std::vector<VariableAttributes>& variables, bool swap,
                            std::string& out, std::string* error = nullptr);

}  // namespace kova

#endif
