/* A recording client for the recording control's tests: it writes a small
 * file where the server asks, hands out increasing recording IDs and
 * answers by the extension:
 *   "busy..."  start fails with -7 ("recorder busy");
 *   "slow..."  start takes 1.2 seconds, then succeeds.
 * A file that cannot be created gives -10. Stopping an ID it never gave
 * gives -3 ("no such recording"). */

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "server/request/recording_client_api.h"

static uint32_t next_id = 100;
static uint32_t last_id = 0;

int32_t pqvmsRecSetLog(void* log) { return log != 0 ? 0 : 1; }
int32_t pqvmsRecAutoRecoverConnection(int32_t a, int32_t b, int32_t c) { return a + b + c; }
int32_t pqvmsRecLogin(const char* product_name) { return product_name[0] != '\0' ? 0 : 5; }

int16_t pqvmsRecStart(const char* extension, const char* audio_file, uint32_t* record_id) {
  if (strncmp(extension, "busy", 4) == 0) return -7;
  if (strncmp(extension, "slow", 4) == 0) {
    struct timespec pause = {1, 200000000};
    nanosleep(&pause, 0);
  }
  FILE* file = fopen(audio_file, "wb");
  if (file == 0) return PQVMS_REC_FILE_NOT_CREATED;
  fputs("RIFF", file);
  fclose(file);
  last_id = next_id++;
  *record_id = last_id;
  return 0;
}

int16_t pqvmsRecStop(uint32_t record_id) {
  return record_id >= 100 && record_id <= last_id ? 0 : -3;
}

const char* pqvmsRecErrString(int32_t code) {
  switch (code) {
    case -7:
      return "recorder busy";
    case -3:
      return "no such recording";
    default:
      return "?";
  }
}
int32_t pqvmsRecLogout(void) { return 0; }
int32_t pqvmsRecSpecialMessage(const char* message) { return message != 0; }
