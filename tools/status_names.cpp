/*
 * Turns a numeric status code into its constant's spelling or a short phrase for messages. Both
 * public functions go through one linear search of a fixed table, so a code's name and text come
 * from the same row. A code without a row gets a fallback string rather than a null pointer, so a
 * caller can print the result without a check. Nothing is allocated: the strings returned are
 * literals that live as long as the program.
 */
#include "status_names.h"

#include "kovaio16.h"

namespace kova_tool {
namespace {

// The member order matters: KOVA_STATUS fills the rows by position, so moving a member means
// changing the macro too.
struct StatusEntry {
  std::int16_t code;
  const char* name;
  const char* text;
};

// The # operator takes the argument as written, before macro expansion, so the name keeps the
// constant's spelling even if the header defines it as a macro: the first row becomes {RC_OK,
// "RC_OK", "success"}.
#define KOVA_STATUS(code, text) {code, #code, text}

// A constant added to the header needs a row here, or both lookups report it as unknown. Row order
// would matter only if two constants shared a value, since the search stops at the first match.
const StatusEntry kStatuses[] = {
    KOVA_STATUS(RC_OK, "success"),
    KOVA_STATUS(RC_OPEN_FAILED, "cannot be opened"),
    KOVA_STATUS(RC_WRITE_FAILED, "writing failed"),
    KOVA_STATUS(RC_READ_FAILED, "reading failed"),
    KOVA_STATUS(RC_HANDLE_TABLE_FULL, "too many files open"),
    KOVA_STATUS(RC_BAD_HANDLE, "invalid file handle"),
    KOVA_STATUS(RC_BAD_FILE, "not a valid system file"),
    KOVA_STATUS(RC_OUT_OF_MEMORY, "out of memory or a size limit exceeded"),
    KOVA_STATUS(RC_NOT_WRITE_MODE, "file not open for writing"),
    KOVA_STATUS(RC_NOT_READ_MODE, "file not open for reading"),
    KOVA_STATUS(RC_BAD_VAR_NAME, "invalid variable name"),
    KOVA_STATUS(RC_NO_VARIABLES_DEFINED, "no variables defined"),
    KOVA_STATUS(RC_NO_SUCH_VARIABLE, "no such variable"),
    KOVA_STATUS(RC_VAR_NAME_TAKEN, "variable name already used"),
    KOVA_STATUS(RC_NEEDS_NUMERIC, "needs a numeric variable"),
    KOVA_STATUS(RC_NEEDS_STRING, "needs a string variable"),
    KOVA_STATUS(RC_NEEDS_SHORT_STRING, "needs a string variable of at most 8 characters"),
    KOVA_STATUS(RC_BAD_VAR_TYPE, "invalid variable type"),
    KOVA_STATUS(RC_BAD_MISSING_SPEC, "invalid missing values"),
    KOVA_STATUS(RC_BAD_COMPRESSION_SWITCH, "invalid compression switch"),
    KOVA_STATUS(RC_BAD_PRINT_FORMAT, "invalid print format"),
    KOVA_STATUS(RC_BAD_WRITE_FORMAT, "invalid write format"),
    KOVA_STATUS(RC_BAD_DATE, "invalid date"),
    KOVA_STATUS(RC_BAD_TIME, "invalid time"),
    KOVA_STATUS(RC_EMPTY_VAR_LIST, "empty variable list"),
    KOVA_STATUS(RC_LABEL_VALUE_REPEATED, "value labelled twice"),
    KOVA_STATUS(RC_BAD_WEIGHT_VAR, "invalid weight variable"),
    KOVA_STATUS(RC_HEADER_COMMITTED, "dictionary already written"),
    KOVA_STATUS(RC_HEADER_NOT_COMMITTED, "dictionary not yet written"),
    KOVA_STATUS(RC_VAR_RECORD_MISSING, "variable record missing"),
    KOVA_STATUS(RC_INT_INFO_MISSING, "machine information missing"),
    KOVA_STATUS(RC_BAD_DATE_INFO, "invalid date-variable information"),
    KOVA_STATUS(RC_TERMINATOR_MISSING, "dictionary terminator missing"),
    KOVA_STATUS(RC_STRING_TOO_LONG, "text too long"),
    KOVA_STATUS(RC_NOTHING_TO_FREE, "nothing to release"),
    KOVA_STATUS(RC_BUFFER_TOO_SMALL, "buffer too small"),
    KOVA_STATUS(RC_NO_CASE_LOADED, "no case loaded"),
    KOVA_STATUS(RC_LABEL_SETS_INCONSISTENT, "value-label sets inconsistent"),
    KOVA_STATUS(RC_APPEND_INCOMPATIBLE, "cannot append to this file"),
    KOVA_STATUS(RC_CASE_DATA_CORRUPT, "case data damaged"),
    KOVA_STATUS(RC_SPOOL_FILE_FAILED, "temporary spool file failed"),
    KOVA_STATUS(RC_ZEB_NOT_STARTED, "ZEB data not started"),
    KOVA_STATUS(RC_W_ID_TRUNCATED, "file label shortened"),
    KOVA_STATUS(RC_W_VAR_LABEL_TRUNCATED, "variable label shortened"),
    KOVA_STATUS(RC_W_VALUE_LABEL_TRUNCATED, "value label shortened"),
    KOVA_STATUS(RC_W_END_OF_DATA, "end of the data"),
    KOVA_STATUS(RC_W_NO_VAR_SETS, "no variable sets"),
    KOVA_STATUS(RC_W_VAR_SETS_CLEARED, "variable sets cleared"),
    KOVA_STATUS(RC_W_NO_VALUE_LABELS, "no value labels"),
    KOVA_STATUS(RC_W_NO_LABEL, "no label"),
    KOVA_STATUS(RC_W_NO_WEIGHT_VAR, "no weight variable"),
    KOVA_STATUS(RC_W_NO_DATE_VARS, "no date variables"),
    KOVA_STATUS(RC_W_NO_MULT_RESP, "no multiple-response definitions"),
    KOVA_STATUS(RC_W_MULT_RESP_CLEARED, "multiple-response definitions cleared"),
    KOVA_STATUS(RC_W_NO_ZEB_DATA, "no ZEB data"),
    KOVA_STATUS(RC_W_ZEB_CLEARED, "ZEB data cleared"),
};

#undef KOVA_STATUS

// Scans the rows in turn, so the table need not be sorted. The result points into static storage;
// it is null when no row has the code, which callers must test before reading a member.
const StatusEntry* find(std::int16_t code) {
  for (const StatusEntry& e : kStatuses)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

const char* statusName(std::int16_t code) {
  const StatusEntry* e = find(code);
  return e ? e->name : "RC_UNKNOWN";
}

const char* statusText(std::int16_t code) {
  const StatusEntry* e = find(code);
  return e ? e->text : "unknown status";
}

}  // namespace kova_tool
