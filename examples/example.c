/* A small client: opens a new file, prints what the library reports about it. */
#include <stdio.h>

#include "kovaio16.h"

int main(void) {
  int16_t h = -1;
  int16_t rc = KOVAOPENWRITE("example.kova", &h);
  if (rc != RC_OK) {
    fprintf(stderr, "example.kova: cannot open for writing (status %d)\n", rc);
    return 2;
  }
  printf("opened example.kova as handle %d\n", h);
  return 0;
}
