/* A stand-in recording client for the loader's tests: the eight entry
 * points with fixed answers. Built without pqvmsRecStop when
 * OMIT_REC_STOP is defined. */

#include "server/request/recording_client_api.h"

int32_t pqvmsRecSetLog(void* log) { return log != 0 ? 0 : 1; }
int32_t pqvmsRecAutoRecoverConnection(int32_t a, int32_t b, int32_t c) { return a + b + c; }
int32_t pqvmsRecLogin(const char* product_name) { return product_name[0] == 'P' ? 0 : 5; }
int16_t pqvmsRecStart(const char* extension, const char* audio_file, uint32_t* record_id) {
  (void)audio_file;
  *record_id = 4000000000u;
  return extension[0] == '\0' ? PQVMS_REC_FILE_NOT_CREATED : 0;
}
#ifndef OMIT_REC_STOP
int16_t pqvmsRecStop(uint32_t record_id) { return record_id == 4000000000u ? 0 : -3; }
#endif
const char* pqvmsRecErrString(int32_t code) { return code == -3 ? "no such recording" : "?"; }
int32_t pqvmsRecLogout(void) { return 0; }
int32_t pqvmsRecSpecialMessage(const char* message) { return message != 0; }
