/*
 * kovaio16.h -- the public C interface of KOVAIO16.
 *
 * KOVAIO16 creates, reads and extends system files: a dictionary of variables
 * (names, labels, formats, missing values, value labels) followed by case
 * data, stored plain or byte-code compressed.
 *
 * Conventions
 *  - Every function returns a 16-bit status code unless shown otherwise:
 *    0 is success, a positive value an error, a negative value a warning.
 *  - Up to 20 files may be open at once; each is addressed by a handle 0..19.
 *  - Texts passed in and out are NUL-terminated 8-bit strings. Buffers without
 *    a length argument must hold: 9 bytes for names, 61 for value labels,
 *    121 for variable labels, 41 for the system text, 65 for the ID text.
 *  - Arrays and texts handed out are released with the matching KOVAFREE...
 *    function, never with free().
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

/* An 8-byte variable handle, passed by value. Obtained from KOVAGETVARHANDLE. */
typedef struct VarHandle { unsigned char bytes[8]; } VarHandle;

/* Open modes. */
#define MODE_WRITE  0
#define MODE_READ   1
#define MODE_APPEND 2
#define MODE_NONE   255

/* Status codes: 0 success, positive errors, negative warnings. */
#define RC_OK                        0
#define RC_OPEN_FAILED               1
#define RC_WRITE_FAILED              2
#define RC_READ_FAILED               3
#define RC_HANDLE_TABLE_FULL         4
#define RC_BAD_HANDLE                5
#define RC_BAD_FILE                  6
#define RC_OUT_OF_MEMORY             7
#define RC_NOT_WRITE_MODE            8
#define RC_NOT_READ_MODE             9
#define RC_BAD_VAR_NAME             10
#define RC_NO_VARIABLES_DEFINED     11
#define RC_NO_SUCH_VARIABLE         12
#define RC_VAR_NAME_TAKEN           13
#define RC_NEEDS_NUMERIC            14
#define RC_NEEDS_STRING             15
#define RC_NEEDS_SHORT_STRING       16
#define RC_BAD_VAR_TYPE             17
#define RC_BAD_MISSING_SPEC         18
#define RC_BAD_COMPRESSION_SWITCH   19
#define RC_BAD_PRINT_FORMAT         20
#define RC_BAD_WRITE_FORMAT         21
#define RC_BAD_DATE                 22
#define RC_BAD_TIME                 23
#define RC_EMPTY_VAR_LIST           24
#define RC_LABEL_VALUE_REPEATED     27
#define RC_BAD_WEIGHT_VAR           28
#define RC_HEADER_COMMITTED         30
#define RC_HEADER_NOT_COMMITTED     31
#define RC_VAR_RECORD_MISSING       33
#define RC_INT_INFO_MISSING         41
#define RC_BAD_DATE_INFO            45
#define RC_TERMINATOR_MISSING       46
#define RC_STRING_TOO_LONG          47
#define RC_NOTHING_TO_FREE          48
#define RC_BUFFER_TOO_SMALL         49
#define RC_NO_CASE_LOADED           50
#define RC_LABEL_SETS_INCONSISTENT  51
#define RC_APPEND_INCOMPATIBLE      52
#define RC_CASE_DATA_CORRUPT        53
#define RC_SPOOL_FILE_FAILED        54
#define RC_ZEB_NOT_STARTED          55

#define RC_W_ID_TRUNCATED           (-1)
#define RC_W_VAR_LABEL_TRUNCATED    (-2)
#define RC_W_VALUE_LABEL_TRUNCATED  (-4)
#define RC_W_END_OF_DATA            (-5)
#define RC_W_NO_VAR_SETS            (-6)
#define RC_W_VAR_SETS_CLEARED       (-7)
#define RC_W_NO_VALUE_LABELS        (-8)
#define RC_W_NO_LABEL               (-9)
#define RC_W_NO_WEIGHT_VAR          (-10)
#define RC_W_NO_DATE_VARS           (-11)
#define RC_W_NO_MULT_RESP           (-12)
#define RC_W_MULT_RESP_CLEARED      (-13)
#define RC_W_NO_ZEB_DATA            (-14)
#define RC_W_ZEB_CLEARED            (-15)

/* ---- opening and closing ------------------------------------------------ */

/* Creates (or truncates) a file and opens it for writing a new dictionary.
 * Others may read the file while it is open, nobody may write it. */
KOVA_API int16_t KOVAOPENWRITE(const char *fileName, int16_t *handle);
/* Opens an existing system file and reads its whole dictionary. */
KOVA_API int16_t KOVAOPENREAD(const char *fileName, int16_t *handle);
/* Opens an existing system file of this machine's byte order for adding cases. */
KOVA_API int16_t KOVAOPENAPPEND(const char *fileName, int16_t *handle);
/* Finishes the case data, writes the case count and releases the handle. */
KOVA_API int16_t KOVACLOSEWRITE(int16_t handle);
/* Same as KOVACLOSEWRITE, for append handles. */
KOVA_API int16_t KOVACLOSEAPPEND(int16_t handle);
/* Closes a read handle. */
KOVA_API int16_t KOVACLOSEREAD(int16_t handle);

/* ---- variables ------------------------------------------------------------ */

/* Adds a variable: type 0 numeric, 1..255 a string of that width. */
KOVA_API int16_t KOVASETVARNAME(int16_t handle, const char *varName, int16_t varType);
/* Fills the handle through which case values of the variable are addressed. */
KOVA_API int16_t KOVAGETVARHANDLE(int16_t handle, const char *varName, VarHandle *varHandle);
/* Hands out copies of all names and types; release with KOVAFREEVARNAMES. */
KOVA_API int16_t KOVAGETVARNAMES(int16_t handle, int16_t *count, char ***varNames, int16_t **varTypes);
KOVA_API int16_t KOVAFREEVARNAMES(char **varNames, int16_t *varTypes, int16_t count);
KOVA_API int16_t KOVAGETNUMBEROFVARIABLES(int16_t handle, int16_t *count);
/* Name (9-byte buffer) and type of the variable at 0-based position index. */
KOVA_API int16_t KOVAGETVARINFO(int16_t handle, int16_t index, char *varName, int16_t *varType);

/* ---- variable attributes ------------------------------------------------- */

KOVA_API int16_t KOVASETVARLABEL(int16_t handle, const char *varName, const char *label);
KOVA_API int16_t KOVAGETVARLABEL(int16_t handle, const char *varName, char *label);
KOVA_API int16_t KOVAGETVARLABELLONG(int16_t handle, const char *varName, char *label,
                                     int16_t bufferLength, int16_t *labelLength);
KOVA_API int16_t KOVASETVARPRINTFORMAT(int16_t handle, const char *varName,
                                       int16_t type, int16_t decimals, int16_t width);
KOVA_API int16_t KOVAGETVARPRINTFORMAT(int16_t handle, const char *varName,
                                       int16_t *type, int16_t *decimals, int16_t *width);
KOVA_API int16_t KOVASETVARWRITEFORMAT(int16_t handle, const char *varName,
                                       int16_t type, int16_t decimals, int16_t width);
KOVA_API int16_t KOVAGETVARWRITEFORMAT(int16_t handle, const char *varName,
                                       int16_t *type, int16_t *decimals, int16_t *width);
KOVA_API int16_t KOVASETVARNMISSINGVALUES(int16_t handle, const char *varName, int16_t missingCode,
                                          double value1, double value2, double value3);
KOVA_API int16_t KOVAGETVARNMISSINGVALUES(int16_t handle, const char *varName, int16_t *missingCode,
                                          double *value1, double *value2, double *value3);
KOVA_API int16_t KOVASETVARCMISSINGVALUES(int16_t handle, const char *varName, int16_t count,
                                          const char *value1, const char *value2, const char *value3);
KOVA_API int16_t KOVAGETVARCMISSINGVALUES(int16_t handle, const char *varName, int16_t *count,
                                          char *value1, char *value2, char *value3);
KOVA_API int16_t KOVASETCASEWEIGHTVAR(int16_t handle, const char *varName);
KOVA_API int16_t KOVAGETCASEWEIGHTVAR(int16_t handle, char *varName);

/* ---- value labels ---------------------------------------------------------- */

KOVA_API int16_t KOVASETVARNVALUELABEL(int16_t handle, const char *varName, double value, const char *label);
KOVA_API int16_t KOVASETVARCVALUELABEL(int16_t handle, const char *varName, const char *value, const char *label);
KOVA_API int16_t KOVASETVARNVALUELABELS(int16_t handle, const char *const *varNames, int16_t varCount,
                                        const double *values, const char *const *labels, int16_t pairCount);
KOVA_API int16_t KOVASETVARCVALUELABELS(int16_t handle, const char *const *varNames, int16_t varCount,
                                        const char *const *values, const char *const *labels, int16_t pairCount);
KOVA_API int16_t KOVAGETVARNVALUELABEL(int16_t handle, const char *varName, double value, char *label);
KOVA_API int16_t KOVAGETVARNVALUELABELLONG(int16_t handle, const char *varName, double value, char *label,
                                           int16_t bufferLength, int16_t *labelLength);
KOVA_API int16_t KOVAGETVARCVALUELABEL(int16_t handle, const char *varName, const char *value, char *label);
KOVA_API int16_t KOVAGETVARCVALUELABELLONG(int16_t handle, const char *varName, const char *value, char *label,
                                           int16_t bufferLength, int16_t *labelLength);
KOVA_API int16_t KOVAGETVARNVALUELABELS(int16_t handle, const char *varName,
                                        double **values, char ***labels, int16_t *count);
KOVA_API int16_t KOVAGETVARCVALUELABELS(int16_t handle, const char *varName,
                                        char ***values, char ***labels, int16_t *count);
KOVA_API int16_t KOVAFREEVARNVALUELABELS(double *values, char **labels, int16_t count);
KOVA_API int16_t KOVAFREEVARCVALUELABELS(char **values, char **labels, int16_t count);

/* ---- the dictionary commit ------------------------------------------------ */

/* Writes every dictionary record; afterwards cases can be written. */
KOVA_API int16_t KOVACOMMITHEADER(int16_t handle);

/* ---- case values ---------------------------------------------------------- */

KOVA_API int16_t KOVASETVALUENUMERIC(int16_t handle, VarHandle varHandle, double value);
KOVA_API int16_t KOVASETVALUECHAR(int16_t handle, VarHandle varHandle, const char *value);
KOVA_API int16_t KOVAGETVALUENUMERIC(int16_t handle, VarHandle varHandle, double *value);
KOVA_API int16_t KOVAGETVALUECHAR(int16_t handle, VarHandle varHandle, char *value, int16_t bufferLength);
/* Size of one case image in bytes. */
KOVA_API int16_t KOVAGETCASESIZE(int16_t handle, int32_t *caseSize);
/* Copies a whole case image into the case buffer and commits it. */
KOVA_API int16_t KOVAWHOLECASEOUT(int16_t handle, const void *caseImage);
/* Reads the next case and copies its whole image out. */
KOVA_API int16_t KOVAWHOLECASEIN(int16_t handle, void *caseImage);

/* ---- writing and reading cases ---------------------------------------------- */

KOVA_API int16_t KOVACOMMITCASERECORD(int16_t handle);
KOVA_API int16_t KOVAREADCASERECORD(int16_t handle);
/* Positions the reader so that the next read delivers case caseNumber (counted from 0). */
KOVA_API int16_t KOVASEEKNEXTCASE(int16_t handle, int32_t caseNumber);
KOVA_API int16_t KOVAGETNUMBEROFCASES(int16_t handle, int32_t *caseCount);
KOVA_API int16_t KOVAGETESTIMATEDNOFCASES(int16_t handle, int32_t *caseCount);

/* ---- auxiliary records ------------------------------------------------------ */

KOVA_API int16_t KOVASETVARIABLESETS(int16_t handle, const char *text);
KOVA_API int16_t KOVAGETVARIABLESETS(int16_t handle, char **text);
KOVA_API int16_t KOVAFREEVARIABLESETS(char *text);
KOVA_API int16_t KOVASETDATEVARIABLES(int16_t handle, int16_t count, const int32_t *values);
KOVA_API int16_t KOVAGETDATEVARIABLES(int16_t handle, int16_t *count, int32_t **values);
KOVA_API int16_t KOVAFREEDATEVARIABLES(int32_t *values);
KOVA_API int16_t KOVASETMULTRESPDEFS(int16_t handle, const char *text);
KOVA_API int16_t KOVAGETMULTRESPDEFS(int16_t handle, char **text);
KOVA_API int16_t KOVAFREEMULTRESPDEFS(char *text);
KOVA_API int16_t KOVASETZEBFIRST(int16_t handle, const void *data, int32_t length);
KOVA_API int16_t KOVASETZEBNEXT(int16_t handle, const void *data, int32_t length);
KOVA_API int16_t KOVAGETZEBINFO(int16_t handle, int32_t *total, int32_t *tail);
KOVA_API int16_t KOVAGETZEBFIRST(int16_t handle, void *buffer, int32_t maxLength, int32_t *returnedLength);
KOVA_API int16_t KOVAGETZEBNEXT(int16_t handle, void *buffer, int32_t maxLength, int32_t *returnedLength);

/* ---- dates and times -------------------------------------------------------- */

KOVA_API int16_t KOVACONVERTDATE(int16_t day, int16_t month, int16_t year, double *dateValue);
KOVA_API int16_t KOVACONVERTTIME(int32_t days, int16_t hours, int16_t minutes, double seconds, double *timeValue);
KOVA_API int16_t KOVACONVERTKOVADATE(int16_t *day, int16_t *month, int16_t *year, double dateValue);
KOVA_API int16_t KOVACONVERTKOVATIME(int32_t *days, int16_t *hours, int16_t *minutes, double *seconds,
                                     double timeValue);

/* ---- file information and constants ------------------------------------------ */

KOVA_API int16_t KOVASETIDSTRING(int16_t handle, const char *idString);
KOVA_API int16_t KOVAGETIDSTRING(int16_t handle, char *idString);
KOVA_API int16_t KOVASETCOMPRESSION(int16_t handle, int16_t compressionSwitch);
KOVA_API int16_t KOVAGETCOMPRESSION(int16_t handle, int16_t *compressionSwitch);
KOVA_API int16_t KOVAGETSYSTEMSTRING(int16_t handle, char *systemString);
KOVA_API int16_t KOVAGETTIMESTAMP(int16_t handle, char *date, char *time);
KOVA_API int16_t KOVAGETRELEASEINFO(int16_t handle, int16_t releaseInfo[8]);
/* The system-missing value. */
KOVA_API double  KOVASYSMISVAL(void);
KOVA_API void    KOVAHOSTSYSMISVAL(double *value);
KOVA_API void    KOVALOWHIGHVAL(double *lowest, double *highest);

#ifdef __cplusplus
}
#endif

#endif /* KOVAIO16_H */
