/* A small client of KOVAIO16: writes a system file with five variables and
 * four cases, appends a fifth case, then reads the file back and prints its
 * dictionary and its cases.
 *
 *   kova_example [FILE]      (FILE defaults to example.kova)
 */
#include <stdio.h>

#include "kovaio16.h"

/* Stops with a message when a call does not return RC_OK (warnings pass). */
#define CHECK(call)                                                   \
  do {                                                                \
    int16_t rc_ = (call);                                             \
    if (rc_ > 0) {                                                    \
      fprintf(stderr, "%s: status %d\n", #call, rc_);                 \
      return 1;                                                       \
    }                                                                 \
  } while (0)

/* One row of the sample data. The score uses a negative number as an in-memory marker only;
   write_file turns it into the file's own missing value before storing it. */
struct Person {
  int16_t id;
  const char *name;
  int16_t day, month, year; /* birth date */
  int16_t group;
  double score; /* negative: missing */
};

/* The case loop and the printed total both take their count from this array's size, so a row can
   be added without touching them. Names have to fit the 12 characters declared for "name", and
   groups have to be 1 or 2 to have a value label. */
static const struct Person people[] = {
    {1, "Ada", 10, 12, 1815, 1, 91.5},
    {2, "Grace", 9, 12, 1906, 2, 88.0},
    {3, "Alan", 23, 6, 1912, 2, -1.0},
    {4, "Katherine", 26, 8, 1918, 1, 97.25},
};

/* Defines the dictionary, commits it, then stores one case per row of people. CHECK returns 1 from
   here at the first positive status, so later steps run only when the earlier ones succeeded. */
static int write_file(const char *path) {
  int16_t h = -1;
  size_t i;
  VarHandle id, name, birth, group, score;

  CHECK(KOVAOPENWRITE(path, &h));
  CHECK(KOVASETIDSTRING(h, "Example data written by kova_example"));
  CHECK(KOVASETCOMPRESSION(h, 1));

  /* The dictionary: names and types (0 numeric, else string width). */
  CHECK(KOVASETVARNAME(h, "id", 0));
  CHECK(KOVASETVARNAME(h, "name", 12));
  CHECK(KOVASETVARNAME(h, "birth", 0));
  CHECK(KOVASETVARNAME(h, "group", 0));
  CHECK(KOVASETVARNAME(h, "score", 0));
  CHECK(KOVASETVARLABEL(h, "birth", "Date of birth"));
  CHECK(KOVASETVARLABEL(h, "score", "Test score"));
  /* Formats: type, decimals, width (5 plain number, 20 date). */
  CHECK(KOVASETVARPRINTFORMAT(h, "id", 5, 0, 4));
  CHECK(KOVASETVARWRITEFORMAT(h, "id", 5, 0, 4));
  CHECK(KOVASETVARPRINTFORMAT(h, "birth", 20, 0, 11));
  CHECK(KOVASETVARWRITEFORMAT(h, "birth", 20, 0, 11));
  CHECK(KOVASETVARPRINTFORMAT(h, "group", 5, 0, 1));
  /* Labels are attached to numeric values, so these must equal the group numbers in people;
     read_file looks them up again by the value it reads. */
  CHECK(KOVASETVARNVALUELABEL(h, "group", 1.0, "control"));
  CHECK(KOVASETVARNVALUELABEL(h, "group", 2.0, "treatment"));
  /* 999 marks a score that was not taken. */
  CHECK(KOVASETVARNMISSINGVALUES(h, "score", 1, 999.0, 0.0, 0.0));
  /* Ends the dictionary part: names, labels, formats and missing values are all set above, and
     cases follow below. */
  CHECK(KOVACOMMITHEADER(h));

  /* The cases. */
  CHECK(KOVAGETVARHANDLE(h, "id", &id));
  CHECK(KOVAGETVARHANDLE(h, "name", &name));
  CHECK(KOVAGETVARHANDLE(h, "birth", &birth));
  CHECK(KOVAGETVARHANDLE(h, "group", &group));
  CHECK(KOVAGETVARHANDLE(h, "score", &score));
  for (i = 0; i < sizeof people / sizeof people[0]; ++i) {
    const struct Person *p = &people[i];
    double date = 0.0;
    CHECK(KOVACONVERTDATE(p->day, p->month, p->year, &date));
    CHECK(KOVASETVALUENUMERIC(h, id, p->id));
    CHECK(KOVASETVALUECHAR(h, name, p->name));
    CHECK(KOVASETVALUENUMERIC(h, birth, date));
    CHECK(KOVASETVALUENUMERIC(h, group, p->group));
    /* Alan's -1.0 becomes 999.0, the value declared missing above, while 91.5 is stored unchanged.
       A score of 0 would count as a real result. */
    CHECK(KOVASETVALUENUMERIC(h, score, p->score < 0 ? 999.0 : p->score));
    /* Closes the case made of the five values just set; the next round starts another. */
    CHECK(KOVACOMMITCASERECORD(h));
  }
  CHECK(KOVACLOSEWRITE(h));
  printf("wrote %s: 5 variables, %u cases\n", path, (unsigned)(sizeof people / sizeof people[0]));
  return 0;
}

/* Adds one more case to the end of the file. */
static int append_case(const char *path) {
  int16_t h = -1;
  double date = 0.0;
  VarHandle v;
  CHECK(KOVAOPENAPPEND(path, &h));
  CHECK(KOVACONVERTDATE(3, 1, 1956, &date));
  CHECK(KOVAGETVARHANDLE(h, "id", &v));
  CHECK(KOVASETVALUENUMERIC(h, v, 5));
  CHECK(KOVAGETVARHANDLE(h, "name", &v));
  CHECK(KOVASETVALUECHAR(h, v, "Margaret"));
  CHECK(KOVAGETVARHANDLE(h, "birth", &v));
  CHECK(KOVASETVALUENUMERIC(h, v, date));
  CHECK(KOVAGETVARHANDLE(h, "group", &v));
  CHECK(KOVASETVALUENUMERIC(h, v, 1));
  CHECK(KOVAGETVARHANDLE(h, "score", &v));
  CHECK(KOVASETVALUENUMERIC(h, v, 94.0));
  CHECK(KOVACOMMITCASERECORD(h));
  CHECK(KOVACLOSEAPPEND(h));
  printf("appended one case\n");
  return 0;
}

/* Reads the file back and prints its dictionary and its cases. */
static int read_file(const char *path) {
  int16_t h = -1, count = 0, i, missingCode = 0;
  int16_t *types = NULL;
  char **names = NULL;
  char id[65], system[41], date[10], time[9];
  int32_t cases = 0;
  double missing[3];
  VarHandle vh[5];
  int16_t rc;

  CHECK(KOVAOPENREAD(path, &h));
  CHECK(KOVAGETIDSTRING(h, id));
  CHECK(KOVAGETSYSTEMSTRING(h, system));
  CHECK(KOVAGETTIMESTAMP(h, date, time));
  CHECK(KOVAGETNUMBEROFCASES(h, &cases));
  printf("%s\n  label:   %.40s\n  written: %s %s by %.22s\n  cases:   %d\n", path, id, date,
         time, system, (int)cases);

  CHECK(KOVAGETVARNAMES(h, &count, &names, &types));
  /* Guards the fixed size of vh and the uses of names[0] to names[4] below. The loops rely on
     dictionary order too: index 0 is id and index 4 is score. */
  if (count != 5) return 1;
  for (i = 0; i < count; ++i) {
    /* Starts empty so that there is a valid string to print for variables such as id, which were
       given no label. */
    char label[121] = "";
    int16_t ft = 0, fd = 0, fw = 0;
    CHECK(KOVAGETVARLABEL(h, names[i], label));
    /* The call yields type, decimals, width, whereas the line printed below shows width before
       decimals. */
    CHECK(KOVAGETVARPRINTFORMAT(h, names[i], &ft, &fd, &fw));
    CHECK(KOVAGETVARHANDLE(h, names[i], &vh[i]));
    printf("  %-8s %-6s type %2d width %2d decimals %d  %s\n", names[i], types[i] == 0 ? "number" : "text", ft,
           fw, fd, label);
  }
  CHECK(KOVAGETVARNMISSINGVALUES(h, "score", &missingCode, &missing[0], &missing[1], &missing[2]));

  printf("  %4s  %-12s %-11s %-10s %s\n", names[0], names[1], names[2], names[3], names[4]);
  /* CHECK is not used here because the end of the data also arrives as a status other than RC_OK.
     The loop stops on either that or an error, and rc is kept to tell them apart afterwards. */
  while ((rc = KOVAREADCASERECORD(h)) == RC_OK) {
    double idv, birth, group, score;
    /* Room for the 12 characters of "name" plus the terminating NUL. The "?" stands in when no
       label text is delivered for a group. */
    char name[13], groupLabel[61] = "?";
    int16_t d = 0, m = 0, y = 0;
    CHECK(KOVAGETVALUENUMERIC(h, vh[0], &idv));
    CHECK(KOVAGETVALUECHAR(h, vh[1], name, sizeof name));
    CHECK(KOVAGETVALUENUMERIC(h, vh[2], &birth));
    CHECK(KOVAGETVALUENUMERIC(h, vh[3], &group));
    CHECK(KOVAGETVALUENUMERIC(h, vh[4], &score));
    CHECK(KOVACONVERTKOVADATE(&d, &m, &y, birth));
    CHECK(KOVAGETVARNVALUELABEL(h, "group", group, groupLabel));
    printf("  %4.0f  %-12s %02d.%02d.%04d  %-10s ", idv, name, d, m, y, groupLabel);
    /* Exact comparison works because 999.0 has an exact double representation. Alan's row
       therefore ends in "(not taken)" instead of a number. */
    if (missingCode == 1 && score == missing[0])
      printf("(not taken)\n");
    else
      printf("%.2f\n", score);
  }
  /* Released before rc is examined, so the arrays are given back whether the loop ended normally
     or on an error. The count must be the one delivered with them. */
  CHECK(KOVAFREEVARNAMES(names, types, count));
  if (rc != RC_W_END_OF_DATA) {
    fprintf(stderr, "reading cases: status %d\n", rc);
    return 1;
  }
  CHECK(KOVACLOSEREAD(h));
  return 0;
}

/* The order matters: appending needs the file just written, and reading then shows five cases,
   four from people and one appended. */
int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "example.kova";
  if (write_file(path) != 0) return 1;
  if (append_case(path) != 0) return 1;
  return read_file(path);
}
