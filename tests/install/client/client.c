/* A plain C99 client of the installed library: converts a date and a time,
 * takes the special values, asks the second interface (kova.h) for its
 * version, opens a new file and reports what the library says about it.
 * Prints "client ok" and exits 0 when everything matches. */
#include <stdio.h>
#include <string.h>

#include <kova.h>
#include <kovaio16.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "client: %s\n", what);
    ++failures;
  }
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "client.kova";
  double value = 0.0, lowest = 0.0, highest = 0.0, sysmis = 0.0;
  int16_t day = 0, month = 0, year = 0, handle = -1;
  char system[41], id[65], date[10], time[9];

  check(kova_version() == KOVA_VERSION, "second interface: version");
  check(KOVACONVERTDATE(1, 1, 1970, &value) == RC_OK && value == 12219379200.0, "date");
  check(KOVACONVERTKOVADATE(&day, &month, &year, 13795878896.25) == RC_OK && day == 16 &&
            month == 12 && year == 2019,
        "date value");
  check(KOVACONVERTTIME(0, 12, 34, 56.25, &value) == RC_OK && value == 45296.25, "time");
  KOVAHOSTSYSMISVAL(&sysmis);
  KOVALOWHIGHVAL(&lowest, &highest);
  check(sysmis == KOVASYSMISVAL() && lowest > sysmis && highest > 0.0, "special values");

  check(KOVAOPENWRITE(path, &handle) == RC_OK, "open for writing");
  check(KOVASETIDSTRING(handle, "made by the installed-package client") == RC_OK, "id string");
  check(KOVAGETIDSTRING(handle, id) == RC_OK && strcmp(id, "made by the installed-package client") == 0,
        "id string back");
  check(KOVAGETSYSTEMSTRING(handle, system) == RC_OK && strncmp(system, "MS WINDOWS", 10) == 0,
        "system text");
  check(KOVAGETTIMESTAMP(handle, date, time) == RC_OK && strlen(date) == 9 && strlen(time) == 8,
        "time stamp");
  check(KOVACLOSEREAD(handle) == RC_NOT_READ_MODE, "close of the wrong kind");
  check(KOVAGETIDSTRING(20, id) == RC_BAD_HANDLE, "bad handle");

  if (failures != 0) return 1;
  printf("client ok\n");
  return 0;
}
