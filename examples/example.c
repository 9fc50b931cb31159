/* A small client of KOVAIO16: writes a system file with four variables and a
 * few cases, then reports what the library says about it.
 *
 *   kova_example [FILE]      (FILE defaults to example.kova)
 */
#include <stdio.h>
#include <string.h>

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

struct Person {
  int16_t id;
  const char *name;
  int16_t day, month, year; /* birth date */
  int16_t group;
  double score; /* negative: missing */
};

static const struct Person people[] = {
    {1, "Ada", 10, 12, 1815, 1, 91.5},
    {2, "Grace", 9, 12, 1906, 2, 88.0},
    {3, "Alan", 23, 6, 1912, 2, -1.0},
    {4, "Katherine", 26, 8, 1918, 1, 97.25},
};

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
  CHECK(KOVASETVARNVALUELABEL(h, "group", 1.0, "control"));
  CHECK(KOVASETVARNVALUELABEL(h, "group", 2.0, "treatment"));
  /* 999 marks a score that was not taken. */
  CHECK(KOVASETVARNMISSINGVALUES(h, "score", 1, 999.0, 0.0, 0.0));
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
    CHECK(KOVASETVALUENUMERIC(h, score, p->score < 0 ? 999.0 : p->score));
    CHECK(KOVACOMMITCASERECORD(h));
  }
  CHECK(KOVACLOSEWRITE(h));
  printf("wrote %s: 5 variables, %u cases\n", path, (unsigned)(sizeof people / sizeof people[0]));
  return 0;
}

static int describe(const char *path) {
  int16_t h = -1, count = 0, compression = 0, info[8];
  char system[41], id[65], date[10], time[9];
  double sysmis = KOVASYSMISVAL(), lowest = 0.0, highest = 0.0;

  /* A fresh handle reports the library's own information. */
  CHECK(KOVAOPENWRITE(path, &h));
  CHECK(KOVAGETSYSTEMSTRING(h, system));
  CHECK(KOVAGETTIMESTAMP(h, date, time));
  CHECK(KOVAGETRELEASEINFO(h, info));
  CHECK(KOVASETVARNAME(h, "x", 0));
  CHECK(KOVAGETNUMBEROFVARIABLES(h, &count) == RC_HEADER_NOT_COMMITTED ? RC_OK : 1);
  CHECK(KOVACOMMITHEADER(h));
  CHECK(KOVAGETNUMBEROFVARIABLES(h, &count));
  CHECK(KOVAGETIDSTRING(h, id));
  CHECK(KOVAGETCOMPRESSION(h, &compression));
  CHECK(KOVACLOSEWRITE(h));
  KOVALOWHIGHVAL(&lowest, &highest);
  printf("library: %s, release %d.%d.%d\n", system, info[0], info[1], info[2]);
  printf("opened %s %s; %d variable, compression %d, label \"%s\"\n", date, time, count,
         compression, id);
  printf("system-missing %g, lowest %g, highest %g\n", sysmis, lowest, highest);
  return 0;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "example.kova";
  char scratch[1024];
  if (write_file(path) != 0) return 1;
  if (strlen(path) + 10 > sizeof scratch) return 1;
  sprintf(scratch, "%s.scratch", path);
  if (describe(scratch) != 0) return 1;
  remove(scratch);
  return 0;
}
