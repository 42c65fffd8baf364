/* A test TSAPI client library: acsEnumServerNames reports three servers
   for the CSTA stream type (1); OMBREL_TEST_TSAPI_FAIL makes it fail after
   reporting the first one. */
#include <stdlib.h>

typedef unsigned char (*EnumServerNamesCB)(char* serverName, unsigned long lParam);

__attribute__((visibility("default"))) long acsEnumServerNames(int streamType,
                                                               EnumServerNamesCB callback,
                                                               unsigned long lParam) {
  static char names[3][32] = {"AVAYA#SWITCH1#CSTA#AES1", "AVAYA#SWITCH1#CSTA#AES2",
                              "AVAYA#SWITCH2#CSTA#AES3"};
  if (streamType != 1 || callback == NULL) return -2;
  for (int i = 0; i < 3; ++i) {
    if (!callback(names[i], lParam)) break;
    if (i == 0 && getenv("OMBREL_TEST_TSAPI_FAIL") != NULL) return -10;
  }
  return 0;
}
