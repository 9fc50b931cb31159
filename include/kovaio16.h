/*
 * kovaio16.h -- the public C interface of KOVAIO16.
 *
 * KOVAIO16 creates, reads and extends system files: a dictionary of variables
 * (names, labels, formats, missing values, value labels) followed by case
 * data, stored plain or byte-code compressed.
 *
 * Conventions
 *  - Every function returns a 16-bit status code, except KOVASYSMISVAL,
 *    KOVAHOSTSYSMISVAL and KOVALOWHIGHVAL: 0 (RC_OK) is success; a positive
 *    value is an error (the call was refused or failed; each function says
 *    what remains); a negative value (RC_W_...) is a warning (the call did
 *    its work, with the qualification the code names). Results are passed
 *    through pointers the caller supplies.
 *  - Up to 20 files may be open at once; each is addressed by a handle 0..19,
 *    the lowest free one being given out by an open. A handle below 0, above
 *    19, or of a file that was closed (or whose open or commit failed) gives
 *    RC_BAD_HANDLE.
 *  - A function that takes a handle checks, in this order: the handle, the
 *    open mode, the commit state, then its own arguments. The first check
 *    that fails decides the status and changes nothing (a few queries clear
 *    their outputs before any check; they say so). The mode and commit
 *    requirements come in five groups, named in each function's comment:
 *      "write mode, before the commit": the handle must be in MODE_WRITE
 *          (else RC_NOT_WRITE_MODE, for read and append handles too) and the
 *          dictionary not yet committed (else RC_HEADER_COMMITTED);
 *      "write or append mode, after the commit": MODE_WRITE or MODE_APPEND
 *          (else RC_NOT_WRITE_MODE) and committed (else
 *          RC_HEADER_NOT_COMMITTED);
 *      "read mode": MODE_READ (else RC_NOT_READ_MODE);
 *      "any mode, after the commit": committed (else
 *          RC_HEADER_NOT_COMMITTED);
 *      "any mode": no mode or commit requirement.
 *    Read and append handles are committed from their open on.
 *  - Life of a handle. Writing: KOVAOPENWRITE, define the dictionary (its
 *    setters are "write mode, before the commit"), KOVACOMMITHEADER, set
 *    values and commit cases, KOVACLOSEWRITE. Reading: KOVAOPENREAD (which
 *    reads the whole dictionary), query, read cases, KOVACLOSEREAD.
 *    Appending: KOVAOPENAPPEND, commit further cases, KOVACLOSEAPPEND. A write
 *    handle whose dictionary is never committed cannot be closed (the close
 *    requires the commit): it keeps its slot until the process ends.
 *  - Variable names. Every name passed in is normalised first: its
 *    characters up to the first NUL or blank, at most 8, are taken and
 *    uppercased (in the Windows-1252 code page). Trailing blanks are
 *    dropped; an empty name, a leading or inner blank or a ninth character
 *    gives RC_BAD_VAR_NAME. A function that takes a name
 *    then looks the variable up (RC_NO_SUCH_VARIABLE when there is none).
 *    Only KOVASETVARNAME applies the naming rules.
 *  - Texts passed in and out are NUL-terminated 8-bit strings. Buffers
 *    without a length argument must hold: 9 bytes for names and string
 *    missing values, 61 for value labels, 121 for variable labels, 41 for the
 *    system text, 65 for the ID text, 10 and 9 for the date and the time of
 *    the time stamp. Buffer sizes and output pointers are trusted, not
 *    checked.
 *  - Arrays and texts handed out are fresh copies that the caller owns; they
 *    stay valid after the file is closed and are released with the matching
 *    KOVAFREE... function, never with free().
 *  - No single block the library allocates exceeds 65504 bytes; what would
 *    need more is refused with RC_OUT_OF_MEMORY (so a case has at most 8188
 *    slots of 8 bytes).
 *  - Cases. A case is a sequence of 8-byte slots in dictionary order: a
 *    numeric variable takes one slot, a double in this machine's byte order;
 *    a string of width w takes (w + 7) / 8 slots, its characters followed by
 *    blanks to the end of its last slot, never NUL-terminated. A missing
 *    numeric value is the system-missing value (KOVASYSMISVAL).
 *  - Files are written in this machine's byte order. Files of the opposite
 *    byte order can be read (numbers are reversed on the way in) but not
 *    appended to.
 *  - Sharing: while a file is open for writing or appending, a second write
 *    or append open of it (from this process or another) fails; a write or
 *    append open also fails while a reader holds the file. Several readers
 *    may share a file, and a reader may open a file that is being written
 *    (it sees what has reached the file so far).
 *  - No C++ exception ever leaves the library; it writes no messages and
 *    reads no configuration.
 *  - The library keeps no state outside its handle table; calls are expected
 *    one at a time (no internal locking).
 */
#ifndef KOVAIO16_H
#define KOVAIO16_H

#include <stdint.h>

#if defined(_WIN32)
#  define KOVA_API
#elif defined(__GNUC__)
#  define KOVA_API __attribute__((visibility("default")))
#else
#  define KOVA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An 8-byte variable handle, passed by value. Obtained from KOVAGETVARHANDLE.
 * Bytes 0..3: the number of the variable's first slot in the case (1-based,
 * little-endian); bytes 4..6: type, width and decimals of its write format;
 * byte 7: 0 for a numeric variable, else the string width. The value
 * functions use bytes 0..1 and 7. A handle stays valid until its file is
 * closed and belongs to the file it was taken from. */
typedef struct VarHandle { unsigned char bytes[8]; } VarHandle;

/* Open modes. */
#define MODE_WRITE  0    /* a new file whose dictionary and cases are being written */
#define MODE_READ   1    /* an existing file being read */
#define MODE_APPEND 2    /* an existing file that cases are being added to */
#define MODE_NONE   255  /* no file; never seen by a caller */

/* Status codes: 0 success, positive errors, negative warnings. */
#define RC_OK                        0   /* success */
#define RC_OPEN_FAILED               1   /* the file cannot be opened or created, or another open holds it */
#define RC_WRITE_FAILED              2   /* a write to the file (or the positioning before it) failed */
#define RC_READ_FAILED               3   /* a read or positioning failed, or the data ends inside a case */
#define RC_HANDLE_TABLE_FULL         4   /* all 20 handles are in use */
#define RC_BAD_HANDLE                5   /* the handle is not 0..19 or names no open file */
#define RC_BAD_FILE                  6   /* the file is not an acceptable system file; also: no variables */
#define RC_OUT_OF_MEMORY             7   /* an allocation failed, or a block would exceed 65504 bytes */
#define RC_NOT_WRITE_MODE            8   /* the handle is not open for writing (or appending) as needed */
#define RC_NOT_READ_MODE             9   /* the handle is not open for reading */
#define RC_BAD_VAR_NAME             10   /* a variable name is empty or breaks the naming rules */
#define RC_NO_VARIABLES_DEFINED     11   /* the dictionary holds no variable */
#define RC_NO_SUCH_VARIABLE         12   /* no such variable, index out of range, or VarHandle outside the case */
#define RC_VAR_NAME_TAKEN           13   /* a variable of that name exists already */
#define RC_NEEDS_NUMERIC            14   /* the operation needs a numeric variable */
#define RC_NEEDS_STRING             15   /* the operation needs a string variable */
#define RC_NEEDS_SHORT_STRING       16   /* the operation needs a string variable of width 8 or less */
#define RC_BAD_VAR_TYPE             17   /* a variable type outside 0..255 */
#define RC_BAD_MISSING_SPEC         18   /* a bad missing-value code or count, or a reversed range */
#define RC_BAD_COMPRESSION_SWITCH   19   /* a compression switch other than 0 and 1 */
#define RC_BAD_PRINT_FORMAT         20   /* a print format not valid for the variable */
#define RC_BAD_WRITE_FORMAT         21   /* a write format not valid for the variable */
#define RC_BAD_DATE                 22   /* a date out of range */
#define RC_BAD_TIME                 23   /* a time out of range */
#define RC_EMPTY_VAR_LIST           24   /* a list of variables is empty */
#define RC_LABEL_VALUE_REPEATED     27   /* a value given twice in one call */
#define RC_BAD_WEIGHT_VAR           28   /* the stored weight variable is no numeric variable of the file */
#define RC_HEADER_COMMITTED         30   /* the dictionary is committed already */
#define RC_HEADER_NOT_COMMITTED     31   /* the dictionary is not committed yet */
#define RC_VAR_RECORD_MISSING       33   /* the record after the file header is not a variable record */
#define RC_INT_INFO_MISSING         41   /* the file carries no machine integer information */
#define RC_BAD_DATE_INFO            45   /* a malformed date-variable list */
#define RC_TERMINATOR_MISSING       46   /* the dictionary records do not end with the terminator */
#define RC_STRING_TOO_LONG          47   /* a string value is longer than the variable's width */
#define RC_NOTHING_TO_FREE          48   /* the arguments of a release function do not fit together */
#define RC_BUFFER_TOO_SMALL         49   /* the caller's buffer is too short for the value */
#define RC_NO_CASE_LOADED           50   /* no case has been read successfully */
#define RC_LABEL_SETS_INCONSISTENT  51   /* the value labels being collected belong to no variable */
#define RC_APPEND_INCOMPATIBLE      52   /* the file cannot be appended to on this machine */
#define RC_CASE_DATA_CORRUPT        53   /* compressed case data inconsistent, or a case cannot be located */
#define RC_SPOOL_FILE_FAILED        54   /* the temporary spool file of the ZEB data failed */
#define RC_ZEB_NOT_STARTED          55   /* a next-piece ZEB call with no ZEB data to add to or read from */

#define RC_W_ID_TRUNCATED           (-1)   /* the ID text was cut to 64 characters */
#define RC_W_VAR_LABEL_TRUNCATED    (-2)   /* the variable label was cut to 256 characters */
#define RC_W_VALUE_LABEL_TRUNCATED  (-4)   /* a value label was cut to 60 characters */
#define RC_W_END_OF_DATA            (-5)   /* there is no further case */
#define RC_W_NO_VAR_SETS            (-6)   /* the file has no variable sets */
#define RC_W_VAR_SETS_CLEARED       (-7)   /* the variable sets were removed (no text given) */
#define RC_W_NO_VALUE_LABELS        (-8)   /* the variable has no value labels, or the call gave none */
#define RC_W_NO_LABEL               (-9)   /* no variable label, or no label for this value */
#define RC_W_NO_WEIGHT_VAR          (-10)  /* the file has no case weight variable */
#define RC_W_NO_DATE_VARS           (-11)  /* the file has no date-variable information */
#define RC_W_NO_MULT_RESP           (-12)  /* the file has no multiple-response definitions */
#define RC_W_MULT_RESP_CLEARED      (-13)  /* the multiple-response definitions were removed */
#define RC_W_NO_ZEB_DATA            (-14)  /* the file has no ZEB data */
#define RC_W_ZEB_CLEARED            (-15)  /* the ZEB data was removed (no data given) */

/* ---- opening and closing ------------------------------------------------ */

/* Creates the file fileName (an existing file is truncated) and opens it for
 * writing a new system file; *handle receives the handle. The handle starts
 * in MODE_WRITE, not committed, with an empty dictionary, compression off, an
 * empty ID text and the local date and time of this call as its time stamp.
 * The file name is passed to the operating system as given. Takes no handle.
 *   RC_OK
 *   RC_HANDLE_TABLE_FULL  20 handles are in use; no file is touched
 *   RC_OPEN_FAILED        the file cannot be created or opened, or another
 *                         open holds it (see Sharing); an existing file is
 *                         left unchanged
 *   RC_OUT_OF_MEMORY      the handle's state cannot be allocated; the file is
 *                         left created and empty
 * After a failure no handle is occupied; *handle may have been written but
 * is not a valid handle. */
KOVA_API int16_t KOVAOPENWRITE(const char *fileName, int16_t *handle);
/* Opens the existing system file fileName for reading and reads its whole
 * dictionary (either byte order) before returning; *handle receives a handle
 * in MODE_READ, committed, with the next read delivering case 0. Names in the
 * file that break the naming rules (lowercase letters included: names read
 * are not uppercased) are replaced by "V" and the variable's 1-based
 * position, followed by a suffix A..Z, AA..ZZ while that name is taken.
 * Takes no handle.
 *   RC_OK
 *   RC_HANDLE_TABLE_FULL   20 handles are in use; the file is not opened
 *   RC_OPEN_FAILED         the file does not exist, cannot be opened, or
 *                          is not a regular file (a FIFO, device or
 *                          directory is refused at once, without waiting)
 *   RC_OUT_OF_MEMORY       an allocation failed
 *   RC_BAD_FILE            a header, variable, value-label or other record is
 *                          malformed or cut short, the case exceeds 8188
 *                          slots, or a value-label set names no variable
 *   RC_VAR_RECORD_MISSING  the header is not followed by a variable record
 *   RC_READ_FAILED         a record type or extension subtype cannot be
 *                          read, an unknown extension record cannot be
 *                          skipped, or large ZEB data cannot be read
 *   RC_TERMINATOR_MISSING  a record of unknown type or out of order, or no
 *                          terminator behind the dictionary records
 *   RC_SPOOL_FILE_FAILED   large ZEB data cannot be moved to its spool file
 * Every failure closes the file again and leaves no handle occupied; *handle
 * may have been written but is not a valid handle. */
KOVA_API int16_t KOVAOPENREAD(const char *fileName, int16_t *handle);
/* Opens an existing system file of this machine's byte order for adding
 * cases: reads its dictionary as KOVAOPENREAD does, counts its cases (the
 * header's count is not used) and positions it behind the last one
 * (continuing a partly filled compressed block). *handle receives a handle
 * in MODE_APPEND, committed. The
 * dictionary on disk is not rewritten. A numeric value that is not set in an
 * appended case is written as eight 0xFF bytes, not as system-missing.
 * Takes no handle.
 *   RC_OK, and every status of KOVAOPENREAD (RC_OPEN_FAILED also when another
 *   open holds the file, see Sharing), and:
 *   RC_APPEND_INCOMPATIBLE  the file is of the opposite byte order, its
 *                           system-missing value is not this machine's, or
 *                           the case size in its header is not that of its
 *                           variables
 *   RC_READ_FAILED          also: the case data cannot be read or ends inside
 *                           a case
 * Every failure closes the file again and leaves no handle occupied. */
KOVA_API int16_t KOVAOPENAPPEND(const char *fileName, int16_t *handle);
/* Finishes the case data (the last compressed block), writes the case count
 * into the header, closes the file and releases the handle. Write or append
 * mode, after the commit (it closes append handles as well).
 *   RC_OK
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_NOT_COMMITTED
 *                     the handle stays open
 *   RC_WRITE_FAILED   a write of case data failed earlier (see
 *                     KOVACOMMITCASERECORD), or writing the last block, the
 *                     case count or flushing the file failed; the file is
 *                     closed and the handle released all the same
 * The header's case count is that of the cases wholly in the file: all the
 * committed cases after RC_OK; after a failed write of case data, the cases
 * before the failure that are known to be in the file (never more). */
KOVA_API int16_t KOVACLOSEWRITE(int16_t handle);
/* Same as KOVACLOSEWRITE, for append handles (it closes committed write
 * handles as well); same statuses. */
KOVA_API int16_t KOVACLOSEAPPEND(int16_t handle);
/* Closes a read handle and releases it. Read mode.
 *   RC_OK
 *   RC_BAD_HANDLE
 *   RC_NOT_READ_MODE  a write or append handle (close it with KOVACLOSEWRITE
 *                     or KOVACLOSEAPPEND); it stays open */
KOVA_API int16_t KOVACLOSEREAD(int16_t handle);

/* ---- variables ------------------------------------------------------------ */

/* Adds a variable at the end of the dictionary: varType 0 numeric, 1..255 a
 * string of that width. Write mode, before the commit. Naming rules (after
 * normalisation): the first character is a letter or "@"; the others are
 * letters, digits, "@", "#", "$", "_" or "."; the name is none of ALL, AND,
 * BY, EQ, GE, GT, LE, LT, NE, NOT, OR, TO, WITH. Letters are A..Z and every
 * byte above 0x7F that is not a lowercase letter of Windows-1252. The new
 * variable has no label and no missing values; its print and write format
 * is type 5, width 8, 2 decimals when numeric, type 1 with its width when a
 * string.
 * Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_BAD_VAR_TYPE     varType outside 0..255
 *   RC_BAD_VAR_NAME     the name does not normalise or breaks the rules
 *   RC_VAR_NAME_TAKEN   a variable of that name exists
 *   RC_OUT_OF_MEMORY    the case would exceed 8188 slots, or an allocation
 *                       failed
 *   RC_OK
 * A failed call leaves the dictionary unchanged. */
KOVA_API int16_t KOVASETVARNAME(int16_t handle, const char *varName, int16_t varType);
/* Fills the handle through which case values of the variable are addressed.
 * Any mode, after the commit.
 *   RC_BAD_HANDLE, RC_HEADER_NOT_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE (in this order; *varHandle is then untouched), RC_OK */
KOVA_API int16_t KOVAGETVARHANDLE(int16_t handle, const char *varName, VarHandle *varHandle);
/* Hands out copies of all names and types, in dictionary order: *count
 * entries; (*varNames)[i] is a NUL-terminated name of up to 8 characters,
 * (*varTypes)[i] its type (0 numeric, else the string width). Any mode (a
 * write handle can be listed while its dictionary is being defined). Sets
 * *count to 0 and both arrays to NULL before any check. Release with
 * KOVAFREEVARNAMES(*varNames, *varTypes, *count).
 *   RC_OK
 *   RC_BAD_HANDLE
 *   RC_BAD_FILE       the dictionary has no variables
 *   RC_OUT_OF_MEMORY
 * On every failure the outputs stay 0 and NULL. */
KOVA_API int16_t KOVAGETVARNAMES(int16_t handle, int16_t *count, char ***varNames, int16_t **varTypes);
/* Releases what KOVAGETVARNAMES handed out; takes no handle.
 *   RC_OK               count 0 and both arrays NULL (nothing to do), or
 *                       count above 0 and both arrays given (released)
 *   RC_NOTHING_TO_FREE  any other combination; nothing is released */
KOVA_API int16_t KOVAFREEVARNAMES(char **varNames, int16_t *varTypes, int16_t count);
/* Number of variables in the dictionary. Any mode, after the commit. Sets
 * *count to 0 before any check.
 *   RC_OK
 *   RC_BAD_HANDLE, RC_HEADER_NOT_COMMITTED
 *   RC_BAD_FILE   no variables (a committed dictionary always has some) */
KOVA_API int16_t KOVAGETNUMBEROFVARIABLES(int16_t handle, int16_t *count);
/* Name (9-byte buffer) and type of the variable at 0-based position index.
 * Any mode. Sets varName to "" and *varType to 0 before any check. The list
 * of names is taken at the first call that finds variables and kept until
 * the file is closed: on a write handle, variables added after that call
 * are not seen here.
 *   RC_OK
 *   RC_BAD_HANDLE
 *   RC_BAD_FILE          no variables
 *   RC_OUT_OF_MEMORY     the list cannot be taken
 *   RC_NO_SUCH_VARIABLE  index below 0 or not below the number of variables */
KOVA_API int16_t KOVAGETVARINFO(int16_t handle, int16_t index, char *varName, int16_t *varType);

/* ---- variable attributes ------------------------------------------------- */

/* Sets the variable label: the text is stored as given, up to 256
 * characters; an empty text (or NULL) removes the label. Write mode, before
 * the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE (in this order)
 *   RC_OUT_OF_MEMORY          the old label stays
 *   RC_W_VAR_LABEL_TRUNCATED  the label was longer; its first 256 characters
 *                             are stored
 *   RC_OK */
KOVA_API int16_t KOVASETVARLABEL(int16_t handle, const char *varName, const char *label);
/* KOVAGETVARLABELLONG with a 121-byte buffer and no length output: at most
 * 120 characters of the label. Any mode; same statuses. */
KOVA_API int16_t KOVAGETVARLABEL(int16_t handle, const char *varName, char *label);
/* Copies the variable label, cut to bufferLength - 1 characters without a
 * warning, and a NUL into label; *labelLength (when labelLength is not NULL)
 * receives the number of characters copied. Any mode. Whatever the status,
 * the buffer is terminated behind what was copied (empty on a failure) and
 * *labelLength set; with a bufferLength below 1 nothing is written into the
 * buffer.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE (in this order)
 *   RC_W_NO_LABEL   the variable has no label
 *   RC_OK */
KOVA_API int16_t KOVAGETVARLABELLONG(int16_t handle, const char *varName, char *label,
                                     int16_t bufferLength, int16_t *labelLength);
/* Sets the print format (type code, decimals, width). Write mode, before the
 * commit. A format is accepted when its row below is met ("d" the decimals,
 * "w" the width; "write only" types are refused as print formats):
 *   type  variable  decimals  width
 *   1     string    0         the string width
 *   2     string    0         twice the string width, at most 255
 *   3, 5, 31, 32    numeric  0..16  d+1..40
 *   4, 33..37       numeric  0..16  d+2..40
 *   6, 9            numeric  0..16  1..8            (write only)
 *   7               numeric  0      2..16, even
 *   8, 10           numeric  0..16  1..16           (write only)
 *   11              numeric  0      2..8            (write only)
 *   12              numeric  0      4..16, even
 *   15, 16          numeric  0..16  1..40
 *   17              numeric  0..16  d+6..40
 *   20              numeric  0      9..40
 *   21              numeric  0..16  5..40, and d+9 or more when d > 0
 *   22              numeric  0..16  17..40, and d+21 or more when d > 0
 *   23, 30, 38, 39  numeric  0      8..40
 *   24              numeric  0      5..40
 *   25              numeric  0..16  8..40, and d+12 or more when d > 0
 *   26              numeric  0      2..40
 *   27              numeric  0      3..40
 *   28, 29          numeric  0      6..40
 * Every other type code is refused. The print and write formats are not
 * compared with each other.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE (in this order)
 *   RC_BAD_PRINT_FORMAT  the format is refused; nothing changes
 *   RC_OK */
KOVA_API int16_t KOVASETVARPRINTFORMAT(int16_t handle, const char *varName,
                                       int16_t type, int16_t decimals, int16_t width);
/* The print format: type code, decimals and width. Any mode. Formats read
 * from a file are reported as stored. Outputs are untouched on a failure.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_OK */
KOVA_API int16_t KOVAGETVARPRINTFORMAT(int16_t handle, const char *varName,
                                       int16_t *type, int16_t *decimals, int16_t *width);
/* Sets the write format, by the rules of KOVASETVARPRINTFORMAT where the
 * "write only" types are accepted too. Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE (in this order)
 *   RC_BAD_WRITE_FORMAT  the format is refused; nothing changes
 *   RC_OK */
KOVA_API int16_t KOVASETVARWRITEFORMAT(int16_t handle, const char *varName,
                                       int16_t type, int16_t decimals, int16_t width);
/* The write format: type code, decimals and width. Any mode. Outputs are
 * untouched on a failure.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_OK */
KOVA_API int16_t KOVAGETVARWRITEFORMAT(int16_t handle, const char *varName,
                                       int16_t *type, int16_t *decimals, int16_t *width);
/* Sets the missing values of a numeric variable. missingCode 0: none (removes
 * them); 1, 2, 3: that many discrete values, value1 first; -2: the range
 * value1..value2, ends included; -3: that range and the discrete value3.
 * Values the code does not use are ignored. For an open-ended range use the
 * values of KOVALOWHIGHVAL. Write mode, before the commit. Checks in this
 * order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME
 *   RC_BAD_MISSING_SPEC  missingCode not 0, 1, 2, 3, -2 or -3, or a range
 *                        whose low end is above its high end or cannot be
 *                        compared with it (NaN); tested before the variable
 *                        is looked up
 *   RC_NO_SUCH_VARIABLE
 *   RC_NEEDS_NUMERIC     a string variable
 *   RC_OK
 * A refused call changes nothing. */
KOVA_API int16_t KOVASETVARNMISSINGVALUES(int16_t handle, const char *varName, int16_t missingCode,
                                          double value1, double value2, double value3);
/* The missing values of a numeric variable: *missingCode as for
 * KOVASETVARNMISSINGVALUES, and the values that code uses; the other value
 * outputs are left untouched. A range end equal to the file's own lowest or
 * highest value (from its machine floating-point record) is reported as
 * this library's lowest or highest value (KOVALOWHIGHVAL). Any mode.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE,
 *   RC_NEEDS_NUMERIC (in this order; outputs untouched), RC_OK */
KOVA_API int16_t KOVAGETVARNMISSINGVALUES(int16_t handle, const char *varName, int16_t *missingCode,
                                          double *value1, double *value2, double *value3);
/* Sets count (0..3) discrete missing values of a string variable of width 8
 * or less; count 0 removes them; the texts beyond count are not read. Each
 * value is blank-padded to the variable's width; blanks beyond the width are
 * accepted and dropped. Write mode, before the commit. Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_BAD_MISSING_SPEC    count outside 0..3 (before the name is examined)
 *   RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE
 *   RC_NEEDS_STRING        a numeric variable
 *   RC_NEEDS_SHORT_STRING  a string wider than 8
 *   RC_STRING_TOO_LONG     a value has other characters beyond the width;
 *                          the variable is left without missing values
 *   RC_OK */
KOVA_API int16_t KOVASETVARCMISSINGVALUES(int16_t handle, const char *varName, int16_t count,
                                          const char *value1, const char *value2, const char *value3);
/* The missing values of a string variable of width 8 or less: *count, and
 * each value used blank-padded to the width and NUL-terminated in its 9-byte
 * buffer; the other buffers are left untouched. Any mode.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_NEEDS_STRING,
 *   RC_NEEDS_SHORT_STRING (in this order; outputs untouched), RC_OK */
KOVA_API int16_t KOVAGETVARCMISSINGVALUES(int16_t handle, const char *varName, int16_t *count,
                                          char *value1, char *value2, char *value3);
/* Makes a numeric variable the case weight. A later call replaces it; no
 * call removes it. Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE, RC_NEEDS_NUMERIC (in this order), RC_OK */
KOVA_API int16_t KOVASETCASEWEIGHTVAR(int16_t handle, const char *varName);
/* The name of the case weight variable, in a 9-byte buffer, set to "" before
 * any check. Any mode.
 *   RC_OK
 *   RC_BAD_HANDLE
 *   RC_W_NO_WEIGHT_VAR  the file has no weight variable
 *   RC_BAD_WEIGHT_VAR   the weight stored in the file refers to no numeric
 *                       variable */
KOVA_API int16_t KOVAGETCASEWEIGHTVAR(int16_t handle, char *varName);

/* ---- value labels ---------------------------------------------------------- */

/* Value labels. A label is a text of at most 60 characters attached to one
 * value of a numeric variable, or of a string variable of width 8 or less.
 * Longer labels are cut to 60 characters with RC_W_VALUE_LABEL_TRUNCATED
 * (returned only when the call otherwise succeeds). An empty label is
 * accepted by the setters but makes KOVACOMMITHEADER fail with
 * RC_WRITE_FAILED. A string value is taken up to the variable's width and
 * blank-padded; blanks beyond the width are accepted, other characters give
 * RC_STRING_TOO_LONG. Variables with identical labels share one set in the
 * file. The single-pair setters collect the labels of one variable at a
 * time; the queries see them only once they are merged, which happens at the
 * next single-pair call for another variable, at any multi-pair call that
 * passes its variable checks, or at the commit. A variable holds at most
 * 5038 labelled values: the pairs of a set were sized to fit one block of at
 * most 65504 bytes, the largest the library allocates, at 13 bytes a pair
 * (65504 / 13 = 5038). */

/* Sets or replaces the label of one value of a numeric variable (an equal
 * value gets the new label). Write mode, before the commit. Checks in this
 * order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE
 *   RC_NEEDS_NUMERIC            a string variable
 *   RC_LABEL_SETS_INCONSISTENT, RC_OUT_OF_MEMORY
 *                               merging the labels collected for another
 *                               variable failed; they stay collected
 *   RC_OUT_OF_MEMORY            the variable has 5038 labelled values and
 *                               this value is not one of them (a variable
 *                               holds at most 5038 pairs; replacing the
 *                               label of a held value still succeeds), or
 *                               an allocation failed
 *   RC_W_VALUE_LABEL_TRUNCATED, RC_OK
 * A failed call leaves every variable with the labels it had. The 5038-pair
 * limit is refused here, when the pair is set; the merge and the commit no
 * longer meet a collected list that is too long. */
KOVA_API int16_t KOVASETVARNVALUELABEL(int16_t handle, const char *varName, double value, const char *label);
/* Sets or replaces the label of one value of a string variable of width 8 or
 * less. Write mode, before the commit. Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED, RC_BAD_VAR_NAME,
 *   RC_NO_SUCH_VARIABLE
 *   RC_NEEDS_STRING             a numeric variable
 *   RC_NEEDS_SHORT_STRING       a string wider than 8
 *   RC_STRING_TOO_LONG          the value does not fit the width
 *   RC_LABEL_SETS_INCONSISTENT, RC_OUT_OF_MEMORY
 *                               merging the labels collected for another
 *                               variable failed; they stay collected
 *   RC_OUT_OF_MEMORY            the variable has 5038 labelled values and
 *                               this value is not one of them, or an
 *                               allocation failed
 *   RC_W_VALUE_LABEL_TRUNCATED, RC_OK
 * A failed call leaves every variable with the labels it had. As for
 * KOVASETVARNVALUELABEL, the 5038-pair limit is refused when the pair is
 * set. */
KOVA_API int16_t KOVASETVARCVALUELABEL(int16_t handle, const char *varName, const char *value, const char *label);
/* Gives each of the varCount numeric variables in varNames exactly the
 * pairCount pairs values[i] / labels[i], replacing all their previous value
 * labels (also those just collected by KOVASETVARNVALUELABEL). Write mode,
 * before the commit. Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_EMPTY_VAR_LIST           varCount below 1
 *   RC_W_NO_VALUE_LABELS        pairCount below 1; nothing is changed
 *   RC_OUT_OF_MEMORY            more than 8188 variables or 5038 pairs, or
 *                               the working storage cannot be allocated
 *   RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_NEEDS_NUMERIC
 *                               for the first failing name, in list order
 *   RC_LABEL_SETS_INCONSISTENT, RC_OUT_OF_MEMORY
 *                               merging the collected labels failed
 *   RC_LABEL_VALUE_REPEATED     a value is given twice
 *   RC_OUT_OF_MEMORY            an allocation failed
 *   RC_W_VALUE_LABEL_TRUNCATED, RC_OK
 * A failed call leaves every variable with the labels it had. */
KOVA_API int16_t KOVASETVARNVALUELABELS(int16_t handle, const char *const *varNames, int16_t varCount,
                                        const double *values, const char *const *labels, int16_t pairCount);
/* The same for string variables of width 8 or less: every value must fit
 * the narrowest of the listed variables. Write mode, before the commit.
 * Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_EMPTY_VAR_LIST           varCount below 1
 *   RC_W_NO_VALUE_LABELS        pairCount below 1; nothing is changed
 *   RC_OUT_OF_MEMORY            more than 8188 variables or 5038 pairs, or
 *                               the working storage cannot be allocated
 *   RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_NEEDS_STRING,
 *   RC_NEEDS_SHORT_STRING       for the first failing name, in list order
 *   RC_LABEL_SETS_INCONSISTENT, RC_OUT_OF_MEMORY
 *                               merging the collected labels failed
 *   RC_STRING_TOO_LONG          the first value that does not fit the
 *                               narrowest listed variable
 *   RC_LABEL_VALUE_REPEATED     a value is given twice
 *   RC_OUT_OF_MEMORY            an allocation failed
 *   RC_W_VALUE_LABEL_TRUNCATED, RC_OK
 * A failed call leaves every variable with the labels it had. */
KOVA_API int16_t KOVASETVARCVALUELABELS(int16_t handle, const char *const *varNames, int16_t varCount,
                                        const char *const *values, const char *const *labels, int16_t pairCount);
/* KOVAGETVARNVALUELABELLONG with a 61-byte buffer and no length output (a
 * label of up to 60 characters is never cut). Any mode; same statuses. */
KOVA_API int16_t KOVAGETVARNVALUELABEL(int16_t handle, const char *varName, double value, char *label);
/* Copies the label of one value of a numeric variable (values compare as
 * doubles), cut to bufferLength - 1 characters without a warning, and a NUL
 * into label; *labelLength (when labelLength is not NULL) receives the
 * number of characters copied. bufferLength must be at least 1. Whatever the
 * status, the buffer is terminated behind what was copied (empty when
 * nothing was) and *labelLength set. Any mode.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE,
 *   RC_NEEDS_NUMERIC (in this order)
 *   RC_W_NO_LABEL         the variable has labels, none for this value
 *   RC_W_NO_VALUE_LABELS  the variable has no value labels
 *   RC_OK */
KOVA_API int16_t KOVAGETVARNVALUELABELLONG(int16_t handle, const char *varName, double value, char *label,
                                           int16_t bufferLength, int16_t *labelLength);
/* KOVAGETVARCVALUELABELLONG with a 61-byte buffer and no length output. Any
 * mode; same statuses. */
KOVA_API int16_t KOVAGETVARCVALUELABEL(int16_t handle, const char *varName, const char *value, char *label);
/* As KOVAGETVARNVALUELABELLONG, for a string variable of width 8 or less
 * (the value is padded as the setters pad it). Any mode.
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE,
 *   RC_NEEDS_STRING, RC_NEEDS_SHORT_STRING,
 *   RC_STRING_TOO_LONG (the value does not fit the width) (in this order)
 *   RC_W_NO_LABEL         the variable has labels, none for this value
 *   RC_W_NO_VALUE_LABELS  the variable has no value labels
 *   RC_OK */
KOVA_API int16_t KOVAGETVARCVALUELABELLONG(int16_t handle, const char *varName, const char *value, char *label,
                                           int16_t bufferLength, int16_t *labelLength);
/* Hands out all value labels of a numeric variable: *count values in
 * *values and label copies in *labels, pair i in both, in ascending value
 * order (in file order for a file being read). Any mode. Sets the arrays to
 * NULL and *count to 0 before any check. Release with
 * KOVAFREEVARNVALUELABELS(*values, *labels, *count).
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE,
 *   RC_NEEDS_NUMERIC (in this order)
 *   RC_W_NO_VALUE_LABELS  the variable has no value labels
 *   RC_OUT_OF_MEMORY
 *   RC_OK                 (count 0 and NULL arrays for a set without pairs
 *                         read from a file)
 * On every status other than RC_OK the outputs stay NULL and 0. */
KOVA_API int16_t KOVAGETVARNVALUELABELS(int16_t handle, const char *varName,
                                        double **values, char ***labels, int16_t *count);
/* The same for a string variable of width 8 or less; each value is a text of
 * exactly the variable's width (blank-padded) and a NUL. Any mode.
 * Release with KOVAFREEVARCVALUELABELS(*values, *labels, *count).
 *   RC_BAD_HANDLE, RC_BAD_VAR_NAME, RC_NO_SUCH_VARIABLE, RC_NEEDS_STRING,
 *   RC_NEEDS_SHORT_STRING (in this order)
 *   RC_W_NO_VALUE_LABELS, RC_OUT_OF_MEMORY, RC_OK (as above) */
KOVA_API int16_t KOVAGETVARCVALUELABELS(int16_t handle, const char *varName,
                                        char ***values, char ***labels, int16_t *count);
/* Releases what KOVAGETVARNVALUELABELS handed out; takes no handle.
 *   RC_OK               count 0 and both arrays NULL (nothing to do), or
 *                       count above 0 and both arrays given (released)
 *   RC_NOTHING_TO_FREE  any other combination; nothing is released */
KOVA_API int16_t KOVAFREEVARNVALUELABELS(double *values, char **labels, int16_t count);
/* Releases what KOVAGETVARCVALUELABELS handed out (value texts included);
 * takes no handle. Statuses as KOVAFREEVARNVALUELABELS. */
KOVA_API int16_t KOVAFREEVARCVALUELABELS(char **values, char **labels, int16_t count);

/* ---- the dictionary commit ------------------------------------------------ */

/* Writes every dictionary record; afterwards cases can be written. Merges
 * the value labels still being collected, writes the header (case count 0
 * until the close), the variable, value-label, machine-information and
 * auxiliary records and the terminator, and sets every value of the case
 * buffer to its initial value (system-missing, or blanks for strings).
 * Afterwards the dictionary setters refuse the handle with
 * RC_HEADER_COMMITTED. Write mode, before the commit.
 *   RC_OK
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_NO_VARIABLES_DEFINED     nothing is written; the handle stays open
 *                               and uncommitted
 *   RC_OUT_OF_MEMORY            the case buffers cannot be allocated:
 *                               nothing is written, the handle stays open
 *                               and uncommitted; later (merging the value
 *                               labels, a record writer): as below
 *   RC_WRITE_FAILED             a write failed, or a value-label set holds
 *                               an empty label
 *   RC_LABEL_SETS_INCONSISTENT  the collected value labels cannot be merged
 *   RC_SPOOL_FILE_FAILED        the ZEB spool file cannot be reopened or read
 * After RC_WRITE_FAILED, RC_LABEL_SETS_INCONSISTENT, RC_SPOOL_FILE_FAILED or
 * a late RC_OUT_OF_MEMORY the file is closed with what was written so far
 * and the handle is released (later calls give RC_BAD_HANDLE). */
KOVA_API int16_t KOVACOMMITHEADER(int16_t handle);

/* ---- case values ---------------------------------------------------------- */

/* Stores a number (its 8 bytes as given, not validated) as the value of a
 * numeric variable in the case buffer. Write or append mode, after the
 * commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_NOT_COMMITTED
 *   RC_NEEDS_NUMERIC     the handle is a string variable's
 *   RC_NO_SUCH_VARIABLE  the handle addresses no value inside this file's
 *                        case
 *   RC_OK
 * A refused call leaves the buffer unchanged. */
KOVA_API int16_t KOVASETVALUENUMERIC(int16_t handle, VarHandle varHandle, double value);
/* Stores a text as the value of a string variable in the case buffer: its
 * characters up to the width, then blanks to the end of the value's last
 * slot. Blanks beyond the width are dropped silently. Write or append mode,
 * after the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_NOT_COMMITTED
 *   RC_NEEDS_STRING      the handle is a numeric variable's
 *   RC_NO_SUCH_VARIABLE  the handle addresses no value inside this file's
 *                        case; the buffer is unchanged
 *   RC_STRING_TOO_LONG   other characters beyond the width were cut off;
 *                        the cut value is stored
 *   RC_OK */
KOVA_API int16_t KOVASETVALUECHAR(int16_t handle, VarHandle varHandle, const char *value);
/* The value of a numeric variable in the case last read. The file's
 * system-missing value comes back as this library's. Read mode.
 *   RC_BAD_HANDLE, RC_NOT_READ_MODE
 *   RC_NO_CASE_LOADED    no successful KOVAREADCASERECORD (or KOVAWHOLECASEIN)
 *                        since the open or since the last one that failed
 *                        or met the end of the data
 *   RC_NEEDS_NUMERIC     the handle is a string variable's
 *   RC_NO_SUCH_VARIABLE  the handle addresses no value inside this file's
 *                        case
 *   RC_OK
 * *value is untouched on a failure. */
KOVA_API int16_t KOVAGETVALUENUMERIC(int16_t handle, VarHandle varHandle, double *value);
/* The value of a string variable in the case last read: exactly its width in
 * characters, trailing blanks included, and a NUL; bufferLength must exceed
 * the width. Read mode.
 *   RC_BAD_HANDLE, RC_NOT_READ_MODE
 *   RC_NO_CASE_LOADED    as for KOVAGETVALUENUMERIC
 *   RC_NEEDS_STRING      the handle is a numeric variable's
 *   RC_BUFFER_TOO_SMALL  bufferLength is not above the width
 *   RC_NO_SUCH_VARIABLE  the handle addresses no value inside this file's
 *                        case
 *   RC_OK
 * The buffer is untouched on a failure. */
KOVA_API int16_t KOVAGETVALUECHAR(int16_t handle, VarHandle varHandle, char *value, int16_t bufferLength);
/* Size of one case image in bytes (8 per slot). Any mode, after the commit.
 *   RC_BAD_HANDLE, RC_HEADER_NOT_COMMITTED, RC_OK */
KOVA_API int16_t KOVAGETCASESIZE(int16_t handle, int32_t *caseSize);
/* Writes a whole case image (KOVAGETCASESIZE bytes, laid out as described
 * under Cases) as the next case: the same as copying it into the case buffer
 * and calling KOVACOMMITCASERECORD. Values set into the case buffer before
 * are discarded, since the buffer is reset afterwards. Write or append mode,
 * after the commit; statuses as KOVACOMMITCASERECORD. */
KOVA_API int16_t KOVAWHOLECASEOUT(int16_t handle, const void *caseImage);
/* Reads the next case (as KOVAREADCASERECORD) and, only on RC_OK, copies its
 * whole image (KOVAGETCASESIZE bytes) to caseImage. Read mode; statuses as
 * KOVAREADCASERECORD. */
KOVA_API int16_t KOVAWHOLECASEIN(int16_t handle, void *caseImage);

/* ---- writing and reading cases ---------------------------------------------- */

/* Writes the case buffer as the next case (compressed when the file's
 * compression switch is on; compressed data is written in blocks and
 * completed by the close), counts it and resets the buffer: every numeric
 * value to system-missing on a write handle and to eight 0xFF bytes on an
 * append handle, every string to blanks. Write or append mode, after the
 * commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_NOT_COMMITTED (nothing
 *   changes)
 *   RC_WRITE_FAILED  the write failed, or an earlier write of this handle's
 *                    case data failed: from the first failed write on no
 *                    case data is written (what follows would stand in the
 *                    wrong place), every later commit and the close give
 *                    RC_WRITE_FAILED, and the header counts only the cases
 *                    before the failure that are in the file. The case is
 *                    counted and the buffer reset all the same.
 *   RC_OK */
KOVA_API int16_t KOVACOMMITCASERECORD(int16_t handle);
/* Reads the next case into the case buffer. Numbers are brought into this
 * machine's byte order, and the file's system-missing value is replaced by
 * this library's. Read mode.
 *   RC_BAD_HANDLE, RC_NOT_READ_MODE
 *   RC_W_END_OF_DATA      there is no further case (in plain data also
 *                         when at most 7 bytes are left behind the last
 *                         whole case)
 *   RC_READ_FAILED        a read failed, or the data ends inside the case
 *   RC_CASE_DATA_CORRUPT  compressed data is inconsistent, or the case
 *                         cannot be located (after a seek to a negative case
 *                         number, in either kind of data)
 *   RC_OUT_OF_MEMORY      the case index cannot grow
 *   RC_OK
 * After any status but RC_OK no case is loaded (the value getters give
 * RC_NO_CASE_LOADED) and the case buffer may hold part of a case. A read
 * that fails never moves on: a retry (or a seek to the same case) reads the
 * same case from its start, and after RC_W_END_OF_DATA a later read gives
 * the cases another handle has appended since, or the end again. */
KOVA_API int16_t KOVAREADCASERECORD(int16_t handle);
/* Positions the reader so that the next read delivers case caseNumber
 * (counted from 0). The number is not compared with the number of cases: one
 * behind the last case makes the next read give RC_W_END_OF_DATA. Asking
 * for the case that would be read next anyway does nothing (RC_OK); any
 * other number becomes the next case even when the call fails (the next read
 * then finds that case itself, or fails; it never gives another case). In
 * compressed data the first such call builds a case index (counting or
 * estimating the cases first when the header does not give their number).
 * Read mode.
 *   RC_BAD_HANDLE, RC_NOT_READ_MODE
 *   RC_BAD_FILE       plain data: a negative case number, or the file
 *                     cannot be positioned
 *   RC_READ_FAILED    compressed data: counting the cases failed
 *   RC_OUT_OF_MEMORY  compressed data: the case index cannot be built
 *   RC_OK             (compressed data: also for a negative case number;
 *                     the next read then gives RC_CASE_DATA_CORRUPT) */
KOVA_API int16_t KOVASEEKNEXTCASE(int16_t handle, int32_t caseNumber);
/* The number of cases: on a read handle the count in the file's header (-1
 * when its writer did not record one; see KOVAGETESTIMATEDNOFCASES); on an
 * append handle the cases found in the file plus those committed since; on a
 * write handle 0. Any mode. Sets *caseCount to 0 before any check.
 *   RC_BAD_HANDLE, RC_OK */
KOVA_API int16_t KOVAGETNUMBEROFCASES(int16_t handle, int32_t *caseCount);
/* The number of cases, also when the header does not give it: the header's
 * count when it is 0 or more; otherwise, for plain data, the whole cases the
 * file size holds; for compressed data the exact count when there are at
 * most 100 cases, else an estimate from the first 100 cases and the file
 * size. The result is kept: later calls repeat it. Read mode.
 *   RC_BAD_HANDLE, RC_NOT_READ_MODE (*caseCount untouched)
 *   RC_READ_FAILED  the cases cannot be counted; *caseCount is 0
 *   RC_OK */
KOVA_API int16_t KOVAGETESTIMATEDNOFCASES(int16_t handle, int32_t *caseCount);

/* ---- auxiliary records ------------------------------------------------------ */

/* Sets the file's variable-set text (stored and written as given, not
 * interpreted). Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_OUT_OF_MEMORY       a text of 32767 characters or more (the old text
 *                          stays), or an allocation failed (the file then has
 *                          none)
 *   RC_W_VAR_SETS_CLEARED  text is NULL or empty: the file now has none
 *   RC_OK */
KOVA_API int16_t KOVASETVARIABLESETS(int16_t handle, const char *text);
/* Hands out a copy of the variable-set text in *text (set to NULL before any
 * check); release it with KOVAFREEVARIABLESETS. Any mode.
 *   RC_BAD_HANDLE
 *   RC_W_NO_VAR_SETS  the file has none
 *   RC_OUT_OF_MEMORY
 *   RC_OK */
KOVA_API int16_t KOVAGETVARIABLESETS(int16_t handle, char **text);
/* Releases a text from KOVAGETVARIABLESETS; NULL is ignored. Takes no
 * handle. Always RC_OK. */
KOVA_API int16_t KOVAFREEVARIABLESETS(char *text);
/* Sets the file's date-variable information: count 32-bit values, stored and
 * written as given. Write mode, before the commit. Checks in this order:
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_BAD_DATE_INFO  count below 9 or not a multiple of 3
 *   RC_OUT_OF_MEMORY  more than 16376 values; the old values stay
 *   RC_BAD_DATE_INFO  values is NULL; the old values stay
 *   RC_OUT_OF_MEMORY  an allocation failed; the file then has none
 *   RC_OK
 * A file holding 16376 values is written but cannot be opened again
 * (RC_BAD_FILE): reading takes at most 16375. */
KOVA_API int16_t KOVASETDATEVARIABLES(int16_t handle, int16_t count, const int32_t *values);
/* Hands out a copy of the date-variable values: *count values in *values
 * (0 and NULL are set before any check); release with KOVAFREEDATEVARIABLES.
 * Any mode.
 *   RC_BAD_HANDLE
 *   RC_W_NO_DATE_VARS  the file has none
 *   RC_OUT_OF_MEMORY
 *   RC_OK */
KOVA_API int16_t KOVAGETDATEVARIABLES(int16_t handle, int16_t *count, int32_t **values);
/* Releases an array from KOVAGETDATEVARIABLES; NULL is ignored. Takes no
 * handle. Always RC_OK. */
KOVA_API int16_t KOVAFREEDATEVARIABLES(int32_t *values);
/* Sets the file's multiple-response definition text (stored and written as
 * given, not interpreted). Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_OUT_OF_MEMORY        a text of 32767 characters or more (the old text
 *                           stays), or an allocation failed (the file then
 *                           has none)
 *   RC_W_MULT_RESP_CLEARED  text is NULL or empty: the file now has none
 *   RC_OK */
KOVA_API int16_t KOVASETMULTRESPDEFS(int16_t handle, const char *text);
/* Hands out a copy of the multiple-response definition text in *text (set to
 * NULL before any check); release it with KOVAFREEMULTRESPDEFS. Any mode.
 *   RC_BAD_HANDLE
 *   RC_W_NO_MULT_RESP  the file has none
 *   RC_OUT_OF_MEMORY
 *   RC_OK */
KOVA_API int16_t KOVAGETMULTRESPDEFS(int16_t handle, char **text);
/* Releases a text from KOVAGETMULTRESPDEFS; NULL is ignored. Takes no
 * handle. Always RC_OK. */
KOVA_API int16_t KOVAFREEMULTRESPDEFS(char *text);
/* ZEB data is an opaque block of bytes of any length stored with the
 * dictionary and not interpreted. Up to 65504 bytes are held in memory;
 * larger data is moved to a temporary spool file, which is removed when the
 * data is discarded or the file closed. The ZEB data of a file of the
 * opposite byte order is dropped when it is opened. */

/* Discards any ZEB data held and starts new data with the first piece:
 * length bytes at data (a negative length starts empty data). Write mode,
 * before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_W_ZEB_CLEARED      data is NULL or length is 0: the file now has none
 *   RC_OUT_OF_MEMORY
 *   RC_SPOOL_FILE_FAILED  the spool file failed; the data is discarded
 *   RC_OK */
KOVA_API int16_t KOVASETZEBFIRST(int16_t handle, const void *data, int32_t length);
/* Adds length bytes at data to the end of the ZEB data; NULL data or a
 * length of 0 or less adds nothing (RC_OK). Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_ZEB_NOT_STARTED    no data was started by KOVASETZEBFIRST (or it was
 *                         cleared or discarded since)
 *   RC_SPOOL_FILE_FAILED  the spool file failed, or the data would exceed
 *                         2147483647 bytes; the data is discarded (start
 *                         again with KOVASETZEBFIRST)
 *   RC_OK */
KOVA_API int16_t KOVASETZEBNEXT(int16_t handle, const void *data, int32_t length);
/* The size of the ZEB data in *total and its last four bytes in *tail, read
 * as a little-endian 32-bit value (zero bytes in front when there are fewer
 * than four). Any mode. Both outputs are set to 0 before any check.
 *   RC_BAD_HANDLE
 *   RC_W_NO_ZEB_DATA  the file has none
 *   RC_OK */
KOVA_API int16_t KOVAGETZEBINFO(int16_t handle, int32_t *total, int32_t *tail);
/* Goes back to the start of the ZEB data and delivers as KOVAGETZEBNEXT does.
 * Any mode. *returnedLength is set to 0 before any check.
 *   RC_BAD_HANDLE
 *   RC_W_NO_ZEB_DATA      the file has none
 *   RC_SPOOL_FILE_FAILED  the spool file cannot be reopened or positioned
 *   and the statuses of KOVAGETZEBNEXT */
KOVA_API int16_t KOVAGETZEBFIRST(int16_t handle, void *buffer, int32_t maxLength, int32_t *returnedLength);
/* Delivers the next bytes of the ZEB data, up to maxLength, into buffer and
 * their number in *returnedLength (set to 0 before any check); RC_OK with 0
 * bytes once all have been delivered. With a NULL buffer the bytes are
 * skipped instead (*returnedLength stays 0). Any mode.
 *   RC_BAD_HANDLE
 *   RC_ZEB_NOT_STARTED    no ZEB data, or data in a spool file that is not
 *                         open (KOVAGETZEBFIRST opens it)
 *   RC_SPOOL_FILE_FAILED  reading or positioning the spool file failed
 *   RC_OK */
KOVA_API int16_t KOVAGETZEBNEXT(int16_t handle, void *buffer, int32_t maxLength, int32_t *returnedLength);

/* ---- dates and times -------------------------------------------------------- */

/* A date value is the number of seconds from the start of 14 October 1582
 * (Gregorian calendar) to the start of the day: whole days times 86400. A
 * time value is days * 86400 + hours * 3600 + minutes * 60 + seconds. None of
 * these functions takes a handle or keeps state. */

/* The date value of a calendar day, into *dateValue (set to 0.0 first).
 *   RC_OK
 *   RC_BAD_DATE  day outside 1..31 or beyond the month's length, month
 *                outside 1..12, 29 February of a year that is no leap year,
 *                or a day before 14 October 1582 */
KOVA_API int16_t KOVACONVERTDATE(int16_t day, int16_t month, int16_t year, double *dateValue);
/* The time value of a duration or time of day, into *timeValue.
 *   RC_OK
 *   RC_BAD_TIME  days below 0, hours outside 0..23, minutes outside 0..59,
 *                or seconds not in 0 <= seconds < 60 (NaN included);
 *                *timeValue untouched */
KOVA_API int16_t KOVACONVERTTIME(int32_t days, int16_t hours, int16_t minutes, double seconds, double *timeValue);
/* The calendar day of a date value (any part of a day is ignored).
 *   RC_OK
 *   RC_BAD_DATE  a negative value, NaN, or a day after 31 December 32767
 *                (infinity included); the outputs are untouched */
KOVA_API int16_t KOVACONVERTKOVADATE(int16_t *day, int16_t *month, int16_t *year, double dateValue);
/* The parts of a time value: whole days, hours 0..23, minutes 0..59, and the
 * seconds 0 <= seconds < 60 with their fraction.
 *   RC_OK
 *   RC_BAD_TIME  a negative value, NaN, or a day count beyond 2147483647
 *                (infinity included); the outputs are untouched */
KOVA_API int16_t KOVACONVERTKOVATIME(int32_t *days, int16_t *hours, int16_t *minutes, double *seconds,
                                     double timeValue);

/* ---- file information and constants ------------------------------------------ */

/* Sets the ID text (file label) of up to 64 characters; NULL counts as
 * empty. Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_W_ID_TRUNCATED  the text was longer; its first 64 characters are
 *                      stored
 *   RC_OK */
KOVA_API int16_t KOVASETIDSTRING(int16_t handle, const char *idString);
/* The ID text, in a 65-byte buffer: on a write handle what KOVASETIDSTRING
 * stored (else ""), on a read or append handle the file's 64 characters,
 * trailing blanks included. Any mode.
 *   RC_BAD_HANDLE, RC_OK */
KOVA_API int16_t KOVAGETIDSTRING(int16_t handle, char *idString);
/* Sets the compression switch: 0 plain case data (the default), 1
 * compressed. Write mode, before the commit.
 *   RC_BAD_HANDLE, RC_NOT_WRITE_MODE, RC_HEADER_COMMITTED
 *   RC_BAD_COMPRESSION_SWITCH  neither 0 nor 1; the switch is unchanged
 *   RC_OK */
KOVA_API int16_t KOVASETCOMPRESSION(int16_t handle, int16_t compressionSwitch);
/* The compression switch: what KOVASETCOMPRESSION set on a write handle,
 * the low 16 bits of the header's value on a read or append handle (any
 * value but 0 means compressed data). Any mode.
 *   RC_BAD_HANDLE, RC_OK */
KOVA_API int16_t KOVAGETCOMPRESSION(int16_t handle, int16_t *compressionSwitch);
/* The system text, in a 41-byte buffer: on a write handle this library's
 * 35-character product text, on a read or append handle the 40 characters
 * the file holds there, trailing blanks included. Any mode.
 *   RC_BAD_HANDLE, RC_OK */
KOVA_API int16_t KOVAGETSYSTEMSTRING(int16_t handle, char *systemString);
/* The creation time stamp: date as "dd Mmm yy" (10-byte buffer) and time as
 * "hh:mm:ss" (9-byte buffer). On a write handle the local date and time of
 * the open; on a read or append handle the file's characters, unchanged.
 * Any mode.
 *   RC_BAD_HANDLE, RC_OK */
KOVA_API int16_t KOVAGETTIMESTAMP(int16_t handle, char *date, char *time);
/* The eight values of the machine integer information, each cut to its low
 * 16 bits: on a write handle 7, 5, 0, 720, 1, 1, 2, 2; on a read or append
 * handle the file's. Any mode.
 *   RC_BAD_HANDLE
 *   RC_INT_INFO_MISSING  the file carries no such information
 *   RC_OK */
KOVA_API int16_t KOVAGETRELEASEINFO(int16_t handle, int16_t releaseInfo[8]);
/* The system-missing value. Returns the value, not a status: the most
 * negative finite double (bit pattern 0xFFEFFFFFFFFFFFFF). */
KOVA_API double  KOVASYSMISVAL(void);
/* Stores the system-missing value in *value. Returns nothing. */
KOVA_API void    KOVAHOSTSYSMISVAL(double *value);
/* Stores the lowest ordinary value (the double just above system-missing,
 * bit pattern 0xFFEFFFFFFFFFFFFE) in *lowest and the highest (the largest
 * finite double) in *highest; they stand for the open ends of a missing-value
 * range. Returns nothing. */
KOVA_API void    KOVALOWHIGHVAL(double *lowest, double *highest);

#ifdef __cplusplus
}
#endif

#endif /* KOVAIO16_H */
