/* A test applet library: CPlApplet appends each call's message and
   arguments to the file named by OMBREL_TEST_APPLET_LOG. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) long CPlApplet(void* owner, unsigned int message,
                                                      intptr_t lParam1, intptr_t lParam2) {
  const char* log = getenv("OMBREL_TEST_APPLET_LOG");
  if (log == NULL) return 0;
  FILE* f = fopen(log, "a");
  if (f == NULL) return 0;
  fprintf(f, "%u %ld %ld %d\n", message, (long)lParam1, (long)lParam2, owner == NULL ? 0 : 1);
  fclose(f);
  return 0;
}
