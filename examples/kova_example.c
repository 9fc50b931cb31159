/* A small client of the second interface (kova.h): writes a file with a long
 * UTF-8 variable name, a 300-byte string and UTF-8 labels, three cases in
 * one batch, then reads the dictionary and the cases back in one batch and
 * prints them.
 *
 *   kova_example2 [FILE]      (FILE defaults to example2.kova)
 */
#include <stdio.h>
#include <string.h>

#include "kova.h"

/* Stops with the writer's or reader's message when a call fails. */
#define CHECK_W(w, call)                                                               \
  do {                                                                                 \
    kova_status st_ = (call);                                                          \
    if (st_ != KOVA_OK) {                                                              \
      fprintf(stderr, "%s: %s: %s\n", #call, kova_status_name(st_), kova_writer_errmsg(w)); \
      kova_writer_close(w);                                                            \
      return 1;                                                                        \
    }                                                                                  \
  } while (0)
/* Both check macros fetch the message before closing, because it is asked for through the handle.
   The return leaves the calling function, so they fit only functions where returning 1 means
   failure. */
#define CHECK_R(r, call)                                                               \
  do {                                                                                 \
    kova_status st_ = (call);                                                          \
    if (st_ != KOVA_OK) {                                                              \
      fprintf(stderr, "%s: %s: %s\n", #call, kova_status_name(st_), kova_reader_errmsg(r)); \
      kova_reader_close(r);                                                            \
      return 1;                                                                        \
    }                                                                                  \
  } while (0)

/* 44 characters but 47 bytes in UTF-8, since each umlaut and the ß take two bytes. The lengths
   passed along with the texts are byte counts, hence strlen. */
static const char *const kName = "Durchschnittliche_Körpergröße_in_Zentimetern";
static const char *const kLabel = "Körpergröße (cm) — gemessen";

/* Builds the dictionary, commits it, writes the cases and closes, in that order. Returns 0, or 1
   after printing a message. */
static int write_file(const char *path) {
  kova_writer *w = NULL;
  int32_t height, note;
  double heights[3] = {172.5, 181.0, 165.25};
  /* Three fields of 300 bytes side by side: case k starts at byte 300 * k. */
  static char notes[3 * 300];
  kova_column cols[2];
  size_t i;

  if (kova_writer_open(path, strlen(path), &w) != KOVA_OK) {
    fprintf(stderr, "open: %s\n", kova_writer_errmsg(w));
    kova_writer_close(w);
    return 1;
  }
  CHECK_W(w, kova_writer_add_variable(w, kName, strlen(kName), 0, &height));
  CHECK_W(w, kova_writer_set_label(w, height, kLabel, strlen(kLabel)));
  CHECK_W(w, kova_writer_set_format_name(w, height, 0, "F8.2", 4));
  CHECK_W(w, kova_writer_add_value_label_number(w, height, 0, "nicht gemessen", 14));
  /* Width 300 makes this a string variable, where the 0 above made a numeric one. */
  CHECK_W(w, kova_writer_add_variable(w, "Bemerkung", 9, 300, &note));
  CHECK_W(w, kova_writer_set_label(w, note, "Bemerkung über die Messung", strlen("Bemerkung über die Messung")));
  CHECK_W(w, kova_writer_set_file_label(w, "Größen", strlen("Größen")));
  CHECK_W(w, kova_writer_commit(w));

  /* The 300-byte string in fixed form: each value padded with blanks. */
  memset(notes, ' ', sizeof notes);
  /* Fills the first value to its last byte (i = 299 gives 'n'), so it has no trailing blanks and
     must come back with all 300 bytes. */
  for (i = 0; i < 300; ++i) notes[i] = (char)('a' + i % 26);
  /* Copied without a NUL, so the blanks from the memset stay behind the word in bytes 305 to 599. */
  memcpy(notes + 300, "ruhig", 5);
  memcpy(notes + 600, "zweite Messung nötig", strlen("zweite Messung nötig"));
  /* Zeroing leaves the members that a column does not use null. */
  memset(cols, 0, sizeof cols);
  cols[0].variable = height;
  cols[0].numbers = heights;
  cols[1].variable = note;
  cols[1].fixed = notes;
  cols[1].fixed_width = 300;
  CHECK_W(w, kova_writer_write_columns(w, 3, cols, 2));
  /* The close has a status of its own, and w is not used after it, so the message here is a fixed
     text. */
  if (kova_writer_close(w) != KOVA_OK) {
    fprintf(stderr, "close failed\n");
    return 1;
  }
  return 0;
}

/* Prints the dictionary, then the cases, and finally compares a few values with what write_file
   stored. */
static int read_file(const char *path) {
  kova_reader *r = NULL;
  /* One offset more than the ten cases there is room for, because the end of the last string needs
     an entry too. */
  int64_t cases, got, offsets[11];
  int32_t nvars, weight, v, width;
  int compression;
  double heights[10];
  kova_column cols[2];
  const char *s, *shortName;
  size_t n, shortLen;
  int64_t i;

  if (kova_reader_open(path, strlen(path), NULL, 0, 0, &r) != KOVA_OK) {
    fprintf(stderr, "open: %s\n", kova_reader_errmsg(r));
    kova_reader_close(r);
    return 1;
  }
  CHECK_R(r, kova_reader_file_info(r, &cases, &nvars, &compression, &weight));
  CHECK_R(r, kova_reader_file_label(r, &s, &n));
  printf("file label: %.*s\ncases: %lld\n", (int)n, s ? s : "", (long long)cases);
  for (v = 0; v < nvars; ++v) {
    CHECK_R(r, kova_reader_var_name(r, v, &s, &n, &shortName, &shortLen, &width));
    /* The name is printed before the label is fetched, as that call reuses s and n. */
    printf("variable %d: %.*s (%.*s), width %d", (int)v, (int)n, s, (int)shortLen, shortName, (int)width);
    CHECK_R(r, kova_reader_var_label(r, v, &s, &n));
    printf(", label \"%.*s\"\n", (int)n, s ? s : "");
  }

  /* Every case in one batch: numbers, and the string in text form. */
  memset(cols, 0, sizeof cols);
  /* Variables are addressed by position here: 0 and 1 follow the order in which write_file added
     them. */
  cols[0].variable = 0;
  cols[0].numbers = heights;
  cols[1].variable = 1;
  cols[1].offsets = offsets;
  /* Asks for up to 10 cases; got receives the number delivered. String i then lies between
     offsets[i] and offsets[i + 1] of cols[1].text, which is printed before the reader is closed. */
  CHECK_R(r, kova_reader_read_columns(r, 10, cols, 2, &got));
  for (i = 0; i < got; ++i)
    printf("case %lld: %.2f, %d bytes \"%.*s\"\n", (long long)i, heights[i], (int)(offsets[i + 1] - offsets[i]),
           (int)(offsets[i + 1] - offsets[i]), cols[1].text + offsets[i]);
  kova_reader_close(r);
  /* The count is tested first, so the arrays are looked at only if three cases arrived. 165.25 has
     an exact binary form, which makes the plain comparison of doubles valid. */
  if (got != 3 || offsets[1] != 300 || heights[2] != 165.25) {
    fprintf(stderr, "the cases read back differ from those written\n");
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "example2.kova";
  printf("kova %d\n", kova_version());
  if (write_file(path) != 0) return 1;
  return read_file(path);
}
