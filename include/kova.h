/*
 * kova.h -- the second public C interface of KOVAIO16.
 *
 * It reads and writes the same system files as kovaio16.h, over the same
 * record readers and writers, but carries what newer files hold: long
 * variable names, strings up to 32767 bytes, 64-bit case counts, display
 * parameters, roles, attributes, multiple-response sets, texts in any
 * encoding. The 78 functions of kovaio16.h are unchanged beside it.
 *
 * Conventions
 *  - Handles. kova_reader and kova_writer are opaque; a program may hold any
 *    number of them. The library has no global mutable state: different
 *    handles may be used from different threads at once; one handle is used
 *    from one thread at a time.
 *  - Statuses. Every function except kova_version, kova_status_name and the
 *    errmsg/warning accessors returns a kova_status: KOVA_OK (0) or a
 *    KOVA_E_... error. A call that fails changes nothing the caller can see
 *    on the handle, except where its comment says otherwise, and leaves a
 *    message on the handle (kova_reader_errmsg, kova_writer_errmsg) naming
 *    what failed: the file, the record, the variable, the case or offset.
 *    A null handle gives KOVA_E_MISUSE (and has no message); so does a null
 *    pointer where a pointer is needed (a null text with length 0 is the
 *    empty text).
 *  - Opening, as sqlite3_open does: an open stores a handle in *out even
 *    when it fails (then in a failed state: only errmsg, warning and close
 *    may be called on it; every other call gives KOVA_E_STATE). Only when
 *    the handle itself cannot be allocated is *out set to NULL (status
 *    KOVA_E_NOMEM). A failed open has no file open; close the handle anyway.
 *  - Texts are UTF-8 at this boundary. In: a pointer and an explicit length
 *    in bytes (no NUL needed; a NUL inside counts as a byte). Texts that are
 *    not valid UTF-8 give KOVA_E_ENCODING. Out: *s and *n receive a pointer
 *    into storage the handle owns and a length; the bytes are followed by a
 *    NUL (not counted). Texts of the dictionary stay valid until the handle
 *    is closed; everything else handed out (messages, case texts) until the
 *    next call on that handle or its close. Absent texts (no label) are
 *    given as *s = NULL, *n = 0.
 *  - Limits: names (variables, attributes, sets, encodings) 1..64 bytes of
 *    UTF-8 here, checked again in the file's encoding at the commit; string
 *    widths 1..32767; labels and other texts as the file format allows
 *    (checked at the commit). A length beyond a limit gives KOVA_E_RANGE.
 *  - Numbers: the system-missing value is KOVASYSMISVAL() of kovaio16.h;
 *    LOWEST and HIGHEST ends of a missing-value range are -HUGE_VAL and
 *    HUGE_VAL.
 *  - Variables are addressed by their 0-based index in dictionary order.
 *  - No C++ exception ever leaves the library.
 */
#ifndef KOVA_H
#define KOVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define KOVA_PUBLIC
#elif defined(__GNUC__)
#  define KOVA_PUBLIC __attribute__((visibility("default")))
#else
#  define KOVA_PUBLIC
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface: major * 10000 + minor * 100 + patch. */
#define KOVA_VERSION 10000
#define KOVA_VERSION_STRING "1.0.0"

typedef enum kova_status {
  KOVA_OK = 0,
  KOVA_E_MISUSE = 1,        /* a null handle or pointer, or an argument outside its domain */
  KOVA_E_RANGE = 2,         /* a length over its limit, an index or count out of range */
  KOVA_E_STATE = 3,         /* the call is not allowed at this stage of the handle's life */
  KOVA_E_NOMEM = 4,         /* an allocation failed (RC_OUT_OF_MEMORY) */
  KOVA_E_OPEN = 5,          /* the file cannot be opened or created, or is in use (RC_OPEN_FAILED) */
  KOVA_E_READ = 6,          /* reading or positioning failed, or the data end inside a case (RC_READ_FAILED) */
  KOVA_E_WRITE = 7,         /* writing failed (RC_WRITE_FAILED) */
  KOVA_E_BAD_FILE = 8,      /* not an acceptable system file, or a record that cannot be made
                               (RC_BAD_FILE, RC_VAR_RECORD_MISSING, RC_INT_INFO_MISSING,
                               RC_BAD_DATE_INFO, RC_TERMINATOR_MISSING) */
  KOVA_E_CORRUPT = 9,       /* the case data are inconsistent (RC_CASE_DATA_CORRUPT) */
  KOVA_E_ENCODING = 10,     /* a text that does not decode or cannot be encoded */
  KOVA_E_NAME = 11,         /* a bad or repeated variable name (RC_BAD_VAR_NAME, RC_VAR_NAME_TAKEN) */
  KOVA_E_VALUE = 12,        /* a value that does not fit its variable: a string too long, a bad format,
                               missing values or weight (RC_STRING_TOO_LONG, RC_BAD_PRINT_FORMAT,
                               RC_BAD_WRITE_FORMAT, RC_BAD_MISSING_SPEC, RC_BAD_VAR_TYPE,
                               RC_BAD_WEIGHT_VAR, RC_NEEDS_NUMERIC, RC_NEEDS_STRING, RC_NO_SUCH_VARIABLE) */
  KOVA_E_EMPTY = 13,        /* a dictionary without variables (RC_NO_VARIABLES_DEFINED) */
  KOVA_E_INCOMPATIBLE = 14, /* the file cannot be appended to on this machine (RC_APPEND_INCOMPATIBLE) */
  KOVA_E_INTERNAL = 15      /* an unexpected failure inside the library; the message says what */
} kova_status;

typedef struct kova_reader kova_reader;
typedef struct kova_writer kova_writer;

/* Compression of the case data. */
#define KOVA_COMPRESSION_NONE 0
#define KOVA_COMPRESSION_BYTECODE 1
#define KOVA_COMPRESSION_ZLIB 2

/* Measure, alignment and role of a variable. */
#define KOVA_MEASURE_UNKNOWN 0
#define KOVA_MEASURE_NOMINAL 1
#define KOVA_MEASURE_ORDINAL 2
#define KOVA_MEASURE_SCALE 3
#define KOVA_ALIGN_LEFT 0
#define KOVA_ALIGN_RIGHT 1
#define KOVA_ALIGN_CENTER 2
#define KOVA_ROLE_INPUT 0
#define KOVA_ROLE_TARGET 1
#define KOVA_ROLE_BOTH 2
#define KOVA_ROLE_NONE 3
#define KOVA_ROLE_PARTITION 4
#define KOVA_ROLE_SPLIT 5

/* Kinds of multiple-response set. */
#define KOVA_MRSET_CATEGORIES 0 /* multiple categories */
#define KOVA_MRSET_DICHOTOMY 1  /* multiple dichotomies (with a counted value) */

/* Flags of kova_reader_open. */
#define KOVA_READ_REPLACE_UNDECODABLE 1u /* bytes that do not decode become U+FFFD */

/* One column of a batch of cases: where the values of one variable go (read)
 * or come from (write), for count cases.
 *  - variable: the variable's index.
 *  - numbers: count doubles, for a numeric variable.
 *  - strings, fixed form: fixed, count values of fixed_width bytes each,
 *    UTF-8, padded with blanks (the writer removes trailing blanks).
 *  - strings, text form (fixed == NULL): offsets holds count + 1 entries;
 *    value i is text[offsets[i]] .. text[offsets[i + 1]]. Writing: text and
 *    offsets are the caller's (offsets[0] is where the first value starts).
 *    Reading: offsets is the caller's array and the library stores in text
 *    a pointer to the values it read (offsets[0] is 0), valid until the
 *    next call on the reader, and in text_size their total length.
 * The library only reads a column it writes from. */
typedef struct kova_column {
  int32_t variable;
  double *numbers;
  char *fixed;
  size_t fixed_width;
  const char *text;
  size_t text_size;
  int64_t *offsets;
} kova_column;

/* ---- library ---------------------------------------------------------- */

/* The version of the library, as KOVA_VERSION (a header of another version
 * may have been compiled against it). */
KOVA_PUBLIC int kova_version(void);
/* The name of a status as a static NUL-terminated text ("KOVA_E_NOMEM");
 * "KOVA_E_UNKNOWN" for a value that is none. */
KOVA_PUBLIC const char *kova_status_name(int status);

/* ---- writing: open, dictionary, commit --------------------------------- */

/* Opens a writer for a new file at path (path_len bytes, passed to the
 * operating system as given). Nothing is created yet: the file is created,
 * replacing one of that name, by kova_writer_commit. The writer starts with
 * an empty dictionary, encoding UTF-8 and byte-code compression. *out
 * receives the writer (see Opening).
 *   KOVA_OK
 *   KOVA_E_MISUSE   path or out is NULL, or path holds a NUL byte
 *   KOVA_E_RANGE    path_len is 0
 *   KOVA_E_NOMEM    no writer could be made (*out is NULL) */
KOVA_PUBLIC kova_status kova_writer_open(const char *path, size_t path_len, kova_writer **out);

/* Opens the existing file at path (written by either interface, plain,
 * byte-code compressed or in zlib blocks, in this machine's byte order) to
 * add cases behind its last one. The writer is committed from its open on:
 * the dictionary setters give KOVA_E_STATE; cases go in as for a new file,
 * with the file's variables in its order. The file is never removed: when
 * the writer fails or is closed after a failure, the file keeps the case
 * count it had. For zlib data the cases are put into new blocks at the
 * close, which switches the file over last: until then, and after a
 * failed close, the file is the one opened, with its cases and count. *out receives the writer (see Opening).
 *   KOVA_OK
 *   KOVA_E_MISUSE, KOVA_E_RANGE, KOVA_E_NOMEM   as for kova_writer_open
 *   KOVA_E_OPEN          the file does not exist, cannot be opened, or
 *                        another open holds it
 *   KOVA_E_BAD_FILE      not an acceptable system file
 *   KOVA_E_INCOMPATIBLE  another machine's byte order or system-missing
 *                        value
 *   KOVA_E_READ */
KOVA_PUBLIC kova_status kova_writer_open_append(const char *path, size_t path_len, kova_writer **out);

/* Closes a writer. Committed: finishes the case data, writes the case count
 * and closes the file. A new file not committed, or after a failed commit
 * or a failed write of cases: nothing is left at the path, and the status
 * is KOVA_OK (an appended file stays, with its earlier case count). The
 * writer is released in every case, and w may be NULL (then KOVA_OK).
 *   KOVA_OK
 *   KOVA_E_WRITE, KOVA_E_NOMEM   finishing the file failed; the file is
 *                                removed */
KOVA_PUBLIC kova_status kova_writer_close(kova_writer *w);

/* The message of the writer's last failure (empty when the last call
 * succeeded); NUL-terminated, valid until the next call on w. A NULL w gives
 * "no writer". */
KOVA_PUBLIC const char *kova_writer_errmsg(const kova_writer *w);

/* Dictionary setters. Each is allowed before kova_writer_commit only (else
 * KOVA_E_STATE); each gives KOVA_E_MISUSE for a NULL w or a NULL text with
 * a length, KOVA_E_ENCODING for a text that is not UTF-8, KOVA_E_RANGE for
 * a variable index out of range, KOVA_E_NOMEM when storing fails. The values
 * are checked as a whole at the commit. */

/* Sets the file's encoding by name ("UTF-8", "windows-1252", ...); an
 * unknown name is refused at the commit (KOVA_E_BAD_FILE).
 *   KOVA_OK, KOVA_E_RANGE (n over 64) */
KOVA_PUBLIC kova_status kova_writer_set_encoding(kova_writer *w, const char *s, size_t n);
/* Sets the compression (KOVA_COMPRESSION_...); zlib_level 0..9 is used for
 * zlib only.
 *   KOVA_OK, KOVA_E_MISUSE (an unknown kind or level) */
KOVA_PUBLIC kova_status kova_writer_set_compression(kova_writer *w, int compression, int zlib_level);
/* Sets the file label (at most 64 bytes in the file's encoding, checked at
 * the commit); s = NULL removes it.
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_writer_set_file_label(kova_writer *w, const char *s, size_t n);
/* Adds a document line (at most 80 bytes in the file's encoding, checked at
 * the commit).
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_writer_add_document(kova_writer *w, const char *s, size_t n);
/* Adds a value to the file attribute name (an attribute named twice gets
 * the values in order: name[1], name[2], ...).
 *   KOVA_OK, KOVA_E_RANGE (name empty or over 64 bytes) */
KOVA_PUBLIC kova_status kova_writer_add_file_attribute(kova_writer *w, const char *name, size_t name_len,
                                                       const char *value, size_t value_len);
/* Sets the variable sets as their text; s = NULL removes them.
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_writer_set_variable_sets(kova_writer *w, const char *s, size_t n);
/* Adds a multiple-response set: name with its leading '$', kind
 * (KOVA_MRSET_...), the counted value (dichotomies; ignored for categories),
 * the label, and the member variables by index. labels_from_counted (0/1)
 * marks a dichotomy whose categories are labelled with the counted values.
 *   KOVA_OK, KOVA_E_MISUSE (a kind outside the two, vars NULL with a count),
 *   KOVA_E_RANGE (a member index out of range, name empty or over 64) */
KOVA_PUBLIC kova_status kova_writer_add_mr_set(kova_writer *w, const char *name, size_t name_len, int kind,
                                               const char *counted, size_t counted_len, const char *label,
                                               size_t label_len, int labels_from_counted, const int32_t *vars,
                                               size_t var_count);
/* Sets the weight variable (a numeric one, checked at the commit); -1 none.
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_writer_set_weight(kova_writer *w, int32_t var);

/* Adds a variable at the end of the dictionary: name (1..64 bytes; the
 * naming rules are checked at the commit), width 0 for numeric or 1..32767
 * for a string. Defaults: print and write format F8.2 (numeric) or A<width>,
 * no label, no missing values, measure unknown, display width and alignment
 * by type, role input. *index (may be NULL) receives its index.
 *   KOVA_OK, KOVA_E_RANGE (name empty or over 64 bytes, width outside
 *   0..32767) */
KOVA_PUBLIC kova_status kova_writer_add_variable(kova_writer *w, const char *name, size_t name_len,
                                                 int32_t width, int32_t *index);
/* Sets the variable label; s = NULL removes it.
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_writer_set_label(kova_writer *w, int32_t var, const char *s, size_t n);
/* Sets the print (which = 0) or write (which = 1) format by its codes
 * (type code of the format names: 5 is F, 1 is A), checked at the commit.
 *   KOVA_OK, KOVA_E_MISUSE (which not 0 or 1) */
KOVA_PUBLIC kova_status kova_writer_set_format(kova_writer *w, int32_t var, int which, int type, int width,
                                               int decimals);
/* Sets the print (which = 0) or write (which = 1) format by its name
 * ("F8.2", "A300", "DATE11").
 *   KOVA_OK, KOVA_E_MISUSE (which not 0 or 1), KOVA_E_VALUE (a name that is
 *   no format, or none for this variable) */
KOVA_PUBLIC kova_status kova_writer_set_format_name(kova_writer *w, int32_t var, int which, const char *s,
                                                    size_t n);
/* Sets the missing values of a numeric variable: count (0..3) discrete
 * values, and with has_range a range low..high (-HUGE_VAL: LOWEST, HUGE_VAL:
 * HIGHEST) beside at most one discrete value. Replaces earlier ones.
 *   KOVA_OK, KOVA_E_RANGE (too many values), KOVA_E_VALUE (a string
 *   variable, or low > high) */
KOVA_PUBLIC kova_status kova_writer_set_missing_numbers(kova_writer *w, int32_t var, const double *values,
                                                        size_t count, int has_range, double low, double high);
/* Sets the missing values of a string variable: count (0..3) texts, text i
 * being texts[i] of lens[i] bytes, each at most 8 bytes in the file's
 * encoding (checked at the commit: KOVA_E_VALUE). Replaces earlier ones.
 *   KOVA_OK, KOVA_E_RANGE (more than three), KOVA_E_VALUE (a numeric
 *   variable) */
KOVA_PUBLIC kova_status kova_writer_set_missing_texts(kova_writer *w, int32_t var, const char *const *texts,
                                                      const size_t *lens, size_t count);
/* Adds a value label to a numeric variable.
 *   KOVA_OK, KOVA_E_VALUE (a string variable) */
KOVA_PUBLIC kova_status kova_writer_add_value_label_number(kova_writer *w, int32_t var, double value,
                                                           const char *label, size_t label_len);
/* Adds a value label to a string variable of any width.
 *   KOVA_OK, KOVA_E_VALUE (a numeric variable, or a value longer than the
 *   width) */
KOVA_PUBLIC kova_status kova_writer_add_value_label_text(kova_writer *w, int32_t var, const char *value,
                                                         size_t value_len, const char *label, size_t label_len);
/* Sets measure (KOVA_MEASURE_...), display width (0..32767) and alignment
 * (KOVA_ALIGN_...).
 *   KOVA_OK, KOVA_E_MISUSE (a code outside its list, a width out of range) */
KOVA_PUBLIC kova_status kova_writer_set_display(kova_writer *w, int32_t var, int measure, int32_t display_width,
                                                int alignment);
/* Sets the role (KOVA_ROLE_...).
 *   KOVA_OK, KOVA_E_MISUSE (a code outside the list) */
KOVA_PUBLIC kova_status kova_writer_set_role(kova_writer *w, int32_t var, int role);
/* Adds a value to the variable's attribute name, as for file attributes.
 *   KOVA_OK, KOVA_E_RANGE (name empty or over 64 bytes) */
KOVA_PUBLIC kova_status kova_writer_add_attribute(kova_writer *w, int32_t var, const char *name, size_t name_len,
                                                  const char *value, size_t value_len);

/* Fixes the dictionary, creates the file and writes its dictionary. On
 * failure the writer is in a failed state (only errmsg and close remain)
 * and no file is left at the path (one that was there before is gone too),
 * except when another open holds the file (KOVA_E_OPEN): that file is left
 * as it is.
 *   KOVA_OK
 *   KOVA_E_STATE    committed already, or a failed writer
 *   KOVA_E_EMPTY    no variables
 *   KOVA_E_NAME     a name breaks the naming rules, is repeated, or cannot
 *                   be held in the file's encoding
 *   KOVA_E_VALUE    a format, missing values, value label or weight that
 *                   does not fit its variable
 *   KOVA_E_BAD_FILE a text that is too long, an unknown encoding
 *   KOVA_E_ENCODING a text (label, value, document, ...) the file's encoding
 *                   cannot hold
 *   KOVA_E_OPEN     the file cannot be created, or another open holds it
 *   KOVA_E_WRITE, KOVA_E_NOMEM */
KOVA_PUBLIC kova_status kova_writer_commit(kova_writer *w);

/* ---- writing cases ------------------------------------------------------ */

/* Writes count cases from columns: exactly one column per variable, in any
 * order (see kova_column). After the commit only. A failure puts the writer
 * in a failed state (the file is removed at close).
 *   KOVA_OK
 *   KOVA_E_MISUSE   columns NULL with a count, a column without its buffer
 *   KOVA_E_STATE    not committed, or a failed writer
 *   KOVA_E_RANGE    count below 0, a variable without or with two columns
 *   KOVA_E_VALUE    a string longer than its width (named by variable and row)
 *   KOVA_E_ENCODING, KOVA_E_WRITE, KOVA_E_NOMEM */
KOVA_PUBLIC kova_status kova_writer_write_columns(kova_writer *w, int64_t count, const kova_column *columns,
                                                  size_t column_count);
/* Per-case path: sets the value of var in the case being built (values not
 * set are system-missing or blanks). After the commit only. A text longer
 * than the width is refused by kova_writer_commit_case.
 *   KOVA_OK, KOVA_E_MISUSE (NULL w; NULL s with a length), KOVA_E_STATE,
 *   KOVA_E_RANGE (var out of range), KOVA_E_VALUE (a number for a string
 *   or a text for a number), KOVA_E_ENCODING (s not UTF-8) */
KOVA_PUBLIC kova_status kova_writer_set_number(kova_writer *w, int32_t var, double value);
KOVA_PUBLIC kova_status kova_writer_set_text(kova_writer *w, int32_t var, const char *s, size_t n);
/* Writes the case being built and starts the next with every value unset.
 * A failure fails the writer, as for kova_writer_write_columns.
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE
 *   KOVA_E_VALUE    a text longer than its variable's width (named)
 *   KOVA_E_ENCODING, KOVA_E_WRITE, KOVA_E_NOMEM */
KOVA_PUBLIC kova_status kova_writer_commit_case(kova_writer *w);
/* The number of cases written so far; *count receives it.
 *   KOVA_OK, KOVA_E_MISUSE */
KOVA_PUBLIC kova_status kova_writer_case_count(const kova_writer *w, int64_t *count);

/* ---- reading: open, close, messages ----------------------------------- */

/* Opens the file at path for reading and reads its whole dictionary. Texts
 * are decoded from the file's encoding (its 7/20 name, else its character
 * code) unless encoding (encoding_len bytes; NULL or 0 bytes: the file's)
 * names another; an unknown name falls back to the file's own with a
 * warning (kova_reader_warning). flags: KOVA_READ_REPLACE_UNDECODABLE turns
 * bytes that do not decode into U+FFFD; without it they fail the call that
 * meets them with KOVA_E_ENCODING. *out receives the reader (see Opening);
 * the next case read is case 0.
 *   KOVA_OK
 *   KOVA_E_MISUSE    path or out NULL, path holds a NUL, unknown flags
 *   KOVA_E_RANGE     path_len 0, encoding_len over 64
 *   KOVA_E_OPEN      the file does not exist, cannot be opened, is not a
 *                    regular file
 *   KOVA_E_BAD_FILE  not an acceptable system file (also an encrypted one)
 *   KOVA_E_ENCODING  a text of the dictionary does not decode
 *   KOVA_E_READ, KOVA_E_NOMEM */
KOVA_PUBLIC kova_status kova_reader_open(const char *path, size_t path_len, const char *encoding,
                                         size_t encoding_len, unsigned flags, kova_reader **out);
/* Closes the file and releases the reader; r may be NULL.
 *   KOVA_OK */
KOVA_PUBLIC kova_status kova_reader_close(kova_reader *r);
/* The message of the reader's last failure (empty after a success);
 * NUL-terminated, valid until the next call on r. NULL r: "no reader". */
KOVA_PUBLIC const char *kova_reader_errmsg(const kova_reader *r);
/* The number of warnings of the open (what it skipped or replaced); 0 for a
 * NULL r. */
KOVA_PUBLIC size_t kova_reader_warning_count(const kova_reader *r);
/* Warning i (0-based), valid until close; NULL when i is out of range. */
KOVA_PUBLIC const char *kova_reader_warning(const kova_reader *r, size_t i);

/* Queries. Each needs an open reader (KOVA_E_STATE for a failed one) and
 * its output pointers (KOVA_E_MISUSE when NULL, also for a NULL r); a
 * variable index out of range, or an item index out of range, gives
 * KOVA_E_RANGE. Each returns KOVA_OK otherwise. */

/* File: the case count (-1 when the file does not record it), the number
 * of variables, the compression (KOVA_COMPRESSION_...), the weight
 * variable's index (-1 none). */
KOVA_PUBLIC kova_status kova_reader_file_info(kova_reader *r, int64_t *case_count, int32_t *variable_count,
                                              int *compression, int32_t *weight);
/* The file label (NULL when none). */
KOVA_PUBLIC kova_status kova_reader_file_label(kova_reader *r, const char **s, size_t *n);
/* The creation date ("dd Mmm yy") and time ("hh:mm:ss") as stored. */
KOVA_PUBLIC kova_status kova_reader_creation(kova_reader *r, const char **date, size_t *date_len,
                                             const char **time, size_t *time_len);
/* The encoding the texts were decoded from, by name. */
KOVA_PUBLIC kova_status kova_reader_encoding(kova_reader *r, const char **s, size_t *n);
/* Document lines: their number, and line i. */
KOVA_PUBLIC kova_status kova_reader_document_count(kova_reader *r, size_t *count);
KOVA_PUBLIC kova_status kova_reader_document(kova_reader *r, size_t i, const char **s, size_t *n);
/* The variable sets as their text (NULL when none). */
KOVA_PUBLIC kova_status kova_reader_variable_sets(kova_reader *r, const char **s, size_t *n);
/* File attributes (var = -1) or a variable's attributes: their number, and
 * value j of attribute i with its name and number of values. */
KOVA_PUBLIC kova_status kova_reader_attribute_count(kova_reader *r, int32_t var, size_t *count);
KOVA_PUBLIC kova_status kova_reader_attribute(kova_reader *r, int32_t var, size_t i, size_t j, const char **name,
                                              size_t *name_len, size_t *value_count, const char **value,
                                              size_t *value_len);
/* Multiple-response sets: their number; set i: name, kind, counted value,
 * label, labels_from_counted, number of members; member j's variable index. */
KOVA_PUBLIC kova_status kova_reader_mr_set_count(kova_reader *r, size_t *count);
KOVA_PUBLIC kova_status kova_reader_mr_set(kova_reader *r, size_t i, const char **name, size_t *name_len, int *kind,
                                           const char **counted, size_t *counted_len, const char **label,
                                           size_t *label_len, int *labels_from_counted, size_t *member_count);
KOVA_PUBLIC kova_status kova_reader_mr_set_member(kova_reader *r, size_t i, size_t j, int32_t *var);

/* Variable: name, short name (8 bytes at most), width (0 numeric). */
KOVA_PUBLIC kova_status kova_reader_var_name(kova_reader *r, int32_t var, const char **name, size_t *name_len,
                                             const char **short_name, size_t *short_len, int32_t *width);
/* The variable label (NULL when none). */
KOVA_PUBLIC kova_status kova_reader_var_label(kova_reader *r, int32_t var, const char **s, size_t *n);
/* Print (which = 0) or write (which = 1) format: codes and name ("F8.2");
 * KOVA_E_MISUSE for another which. */
KOVA_PUBLIC kova_status kova_reader_var_format(kova_reader *r, int32_t var, int which, int *type, int *width,
                                               int *decimals, const char **name, size_t *name_len);
/* Missing values: the number of discrete values (numbers or texts, by the
 * variable's type) and whether there is a range with its ends; value i of
 * them by kova_reader_var_missing_value (number or text). */
KOVA_PUBLIC kova_status kova_reader_var_missing(kova_reader *r, int32_t var, size_t *count, int *has_range,
                                                double *low, double *high);
KOVA_PUBLIC kova_status kova_reader_var_missing_value(kova_reader *r, int32_t var, size_t i, double *number,
                                                      const char **text, size_t *text_len);
/* Value labels: their number, and label i with its value (the number of a
 * numeric variable, the text of a string one; the other is 0 or NULL). */
KOVA_PUBLIC kova_status kova_reader_value_label_count(kova_reader *r, int32_t var, size_t *count);
KOVA_PUBLIC kova_status kova_reader_value_label(kova_reader *r, int32_t var, size_t i, double *number,
                                                const char **text, size_t *text_len, const char **label,
                                                size_t *label_len);
/* Measure, display width, alignment, role. */
KOVA_PUBLIC kova_status kova_reader_var_display(kova_reader *r, int32_t var, int *measure, int32_t *display_width,
                                                int *alignment, int *role);

/* How the file stores its cases: the 8-byte slots of one case (a numeric
 * value takes 1, a string 1 per 8 bytes of each segment), and the text the
 * writing program put in the header record (the product that made the file;
 * trailing blanks removed, bytes outside ASCII given as U+FFFD, valid until
 * close). */
KOVA_PUBLIC kova_status kova_reader_case_slots(kova_reader *r, int32_t *slots);
KOVA_PUBLIC kova_status kova_reader_product(kova_reader *r, const char **s, size_t *n);
/* Two records older writers add that this interface does not decode: the
 * number of values of the date variables record (7/6) and the bytes of the
 * ZEB data (7/8); each -1 when the file has no such record.
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE */
KOVA_PUBLIC kova_status kova_reader_auxiliary(kova_reader *r, int32_t *date_values, int32_t *zeb_bytes);
/* The zlib blocks of a file whose cases are zlib-compressed: their number,
 * the block size the trailer gives, the bytes of byte code they hold and
 * their compressed bytes. All four are 0 for a file of another compression.
 * The file is read again for the trailer (the reader's position is kept).
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE
 *   KOVA_E_READ      the file cannot be read again
 *   KOVA_E_BAD_FILE  the data header or trailer no longer checks out */
KOVA_PUBLIC kova_status kova_reader_zlib_blocks(kova_reader *r, int64_t *blocks, int32_t *block_size,
                                                int64_t *byte_code_bytes, int64_t *compressed_bytes);

/* ---- reading cases ---------------------------------------------------- */

/* Makes case k (0-based) the next case to read; k may equal the case count
 * (then the next read gets nothing).
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE
 *   KOVA_E_RANGE    k below 0
 *   KOVA_E_READ, KOVA_E_CORRUPT, KOVA_E_BAD_FILE   the case cannot be
 *                   located (k past the data, damaged data) */
KOVA_PUBLIC kova_status kova_reader_seek(kova_reader *r, int64_t k);
/* The next case to read; *k receives it.
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE */
KOVA_PUBLIC kova_status kova_reader_position(kova_reader *r, int64_t *k);
/* Reads up to count cases from the current position into columns (any
 * subset of variables, each at most once; see kova_column) and moves past
 * them; *got receives the number read, fewer than count only at the end of
 * the data. A case that cannot be read fails the call, with the cases
 * before it delivered and counted in *got.
 *   KOVA_OK
 *   KOVA_E_MISUSE   got NULL, columns NULL with a count, a column without
 *                   its buffer
 *   KOVA_E_STATE    a failed reader
 *   KOVA_E_RANGE    count below 0, a variable index out of range
 *   KOVA_E_VALUE    a string longer than fixed_width (named)
 *   KOVA_E_CORRUPT  damaged case data (a damaged zlib block, byte code that
 *                   contradicts itself); the cases before it were delivered
 *   KOVA_E_ENCODING, KOVA_E_READ, KOVA_E_NOMEM
 * Columns are checked before anything is read: a bad one reads nothing. */
KOVA_PUBLIC kova_status kova_reader_read_columns(kova_reader *r, int64_t count, kova_column *columns,
                                                 size_t column_count, int64_t *got);

/* ---- reading a range of cases from where it starts --------------------- */

/* Where cases 0, every, 2 * every, ... start, so that readers (of this or
 * other processes) can each take up a range of cases without going through
 * the data before it. *offsets receives an array of *count offsets,
 * offsets[i] being where case i * every starts, and *case_count the number
 * of cases the data hold. An offset is the file offset of the case's first
 * byte (uncompressed data) or the offset in the byte-code stream of the
 * case's first code (compressed; for zlib that of the inflated stream).
 * Compressed data are stepped over block by block counting codes, no value
 * decoded (zlib blocks are inflated on the way); uncompressed starts come
 * from the file's size. The array stays valid until the next call on r.
 * The reader's position does not change.
 *   KOVA_OK, KOVA_E_MISUSE (a NULL output), KOVA_E_STATE
 *   KOVA_E_RANGE    every below 1
 *   KOVA_E_READ     a read failed, or the data end inside a case (named)
 *   KOVA_E_CORRUPT  a damaged zlib block
 *   KOVA_E_NOMEM */
KOVA_PUBLIC kova_status kova_reader_scan_starts(kova_reader *r, int64_t every, const int64_t **offsets,
                                                size_t *count, int64_t *case_count);
/* Makes case case_number, which starts at offset (one of
 * kova_reader_scan_starts of the same file), the next case to read; reads
 * go on forward from there. The offset is checked as far as it can be
 * without the data before it: inside the data, a whole case from the
 * start (uncompressed), a slot code whose control block and data items
 * before it can be read, neither a filler nor behind the end code
 * (compressed). An offset that passes and is not where that case starts
 * gives other cases or a failed read, nothing worse. A failed call leaves
 * the reader as it was. kova_reader_seek works afterwards as before.
 *   KOVA_OK, KOVA_E_MISUSE, KOVA_E_STATE
 *   KOVA_E_RANGE    an offset or case number that is no case start
 *   KOVA_E_READ, KOVA_E_CORRUPT, KOVA_E_NOMEM   the block cannot be read */
KOVA_PUBLIC kova_status kova_reader_start_at(kova_reader *r, int64_t offset, int64_t case_number);

#ifdef __cplusplus
}
#endif

#endif
