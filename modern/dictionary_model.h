// The dictionary of a file as today's writers make it, in one model for the
// second public interface: long names, strings up to 32767 bytes, display
// parameters, roles, attributes, value labels and missing values of strings
// of any width, multiple-response sets, and every text in UTF-8.
//
// The reader builds a FileDictionary from the classic records (held in the
// FileContext exactly as the 78 functions see them) and the extension records
// newer writers add; the writer makes the records of a file from one. Texts
// here are UTF-8; conversion from and to the file's encoding happens on the
// way in and out (text/text_codec.h).
#ifndef KOVA_MODERN_DICTIONARY_MODEL_H
#define KOVA_MODERN_DICTIONARY_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/attributes_record.h"  // Attribute, VariableRole
#include "records/mr_sets.h"            // MrSet

namespace kova {
namespace modern {

enum class Measure : std::int8_t { Unknown = 0, Nominal = 1, Ordinal = 2, Scale = 3 };
enum class Alignment : std::int8_t { Left = 0, Right = 1, Center = 2 };

// A print or write format: the type code of format-names (5 is F), width,
// decimals.
struct Format {
  std::int16_t type = 5;
  std::int16_t width = 8;
  std::int16_t decimals = 2;
};

// Missing values: up to three discrete values, or a range (with LOWEST as
// -infinity and HIGHEST as +infinity at its open ends) and at most one
// further discrete value. Numbers for numeric variables, texts (UTF-8,
// trailing blanks removed) for strings; strings have no range.
struct MissingValues {
  std::vector<double> numbers;
  std::vector<std::string> texts;
  bool hasRange = false;
  double low = 0;
  double high = 0;

  bool empty() const noexcept { return numbers.empty() && texts.empty() && !hasRange; }
};

// One value label: the value (number for a numeric variable, text for a
// string, trailing blanks removed) and its label.
struct ValueLabel {
  double number = 0;
  std::string text;
  std::string label;
};

// Where a variable's value lies in a case: its first 8-byte slot (0-based),
// the slots it covers, and for a very long string (width > 255) the raw
// variable records (segments) it is made of.
struct CaseLayout {
  std::int32_t firstSlot = 0;
  std::int32_t slots = 1;
  std::int32_t segments = 1;  // raw variable records of width >= 0 behind it
};

struct Variable {
  std::string name;       // the long name (1..64 bytes in the file's encoding)
  std::string shortName;  // the 8-byte name of its (first) variable record, trailing blanks removed
  std::int32_t width = 0;  // 0 numeric, 1..32767 string width in bytes
  std::optional<std::string> label;
  Format print;
  Format write;
  MissingValues missing;
  std::vector<ValueLabel> valueLabels;  // in the order of the file
  Measure measure = Measure::Unknown;
  std::int32_t displayWidth = 8;
  Alignment alignment = Alignment::Right;
  VariableRole role = VariableRole::Input;
  std::vector<Attribute> attributes;  // without the role
  CaseLayout layout;

  bool numeric() const noexcept { return width == 0; }
};

enum class Compression : std::int8_t { None = 0, ByteCode = 1, Zlib = 2 };

struct FileDictionary {
  std::vector<Variable> variables;  // dictionary order
  std::optional<std::string> fileLabel;
  std::string creationDate;  // "dd Mmm yy", as stored
  std::string creationTime;  // "hh:mm:ss", as stored
  std::string encoding;      // the 7/20 name when the file has one, else the encoding's name
  Compression compression = Compression::None;
  std::int64_t caseCount = -1;       // -1: the file does not record it
  std::int32_t weightVariable = -1;  // index into variables, -1 none
  std::vector<Attribute> fileAttributes;
  std::vector<std::string> documents;  // document lines, trailing blanks removed
  std::optional<std::string> variableSets;  // the 7/5 text
  // 7/7 and 7/19, in that order. As read, each set's variables are named
  // by Variable::name (the file's lower-case short names resolved), and
  // texts are UTF-8.
  std::vector<MrSet> mrSets;
  std::optional<std::string> productInfo;  // the 7/10 text
  bool swapped = false;                    // the file's byte order is the opposite of this machine's
  std::int32_t caseSlots = 0;              // 8-byte slots per case
  // What the reader could not use and skipped (unknown encoding, a record
  // that makes no sense, a repaired name), one text each.
  std::vector<std::string> warnings;
};

}  // namespace modern
}  // namespace kova

#endif
