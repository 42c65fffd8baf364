/* The recording client component's C interface: the eight functions the
 * server resolves by name from the component's shared library
 * ("PQVoIPMonClientRec.dll", on this platform libPQVoIPMonClientRec.so).
 *
 * All are plain C functions with the platform's default calling
 * convention (the caller removes the arguments). Texts are narrow strings
 * in the process's ANSI code page.
 *
 * Contract the server relies on:
 *   pqvmsRecSetLog                 once after loading; gives the component
 *                                  the server's log object (a BvkStd::BLog*);
 *                                  result ignored.
 *   pqvmsRecAutoRecoverConnection  once, with 0, 0, 1; result ignored.
 *   pqvmsRecLogin                  once, with the server's product name;
 *                                  0 means logged in.
 *   pqvmsRecStart                  starts recording `extension` into the .wav
 *                                  file `audio_file`; 0: running, and
 *                                  *record_id identifies it; -10: the file
 *                                  could not be created; other: an error
 *                                  that pqvmsRecErrString describes.
 *   pqvmsRecStop                   stops a recording; 0 means stopped.
 *   pqvmsRecErrString              a text for a code (sign-extended); owned
 *                                  by the component, never freed by callers.
 *   pqvmsRecLogout                 once at process end, before unloading;
 *                                  result ignored.
 *   pqvmsRecSpecialMessage         resolved, not called by the server.
 */

#ifndef PQTAL_SERVER_REQUEST_RECORDING_CLIENT_API_H_
#define PQTAL_SERVER_REQUEST_RECORDING_CLIENT_API_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*pqvmsRecSetLogFn)(void* log);
typedef int32_t (*pqvmsRecAutoRecoverConnectionFn)(int32_t first, int32_t second,
                                                   int32_t third);
typedef int32_t (*pqvmsRecLoginFn)(const char* product_name);
typedef int16_t (*pqvmsRecStartFn)(const char* extension, const char* audio_file,
                                   uint32_t* record_id);
typedef int16_t (*pqvmsRecStopFn)(uint32_t record_id);
typedef const char* (*pqvmsRecErrStringFn)(int32_t code);
typedef int32_t (*pqvmsRecLogoutFn)(void);
typedef int32_t (*pqvmsRecSpecialMessageFn)(const char* message);

/* The component's declarations of the same functions. */
int32_t pqvmsRecSetLog(void* log);
int32_t pqvmsRecAutoRecoverConnection(int32_t first, int32_t second, int32_t third);
int32_t pqvmsRecLogin(const char* product_name);
int16_t pqvmsRecStart(const char* extension, const char* audio_file, uint32_t* record_id);
int16_t pqvmsRecStop(uint32_t record_id);
const char* pqvmsRecErrString(int32_t code);
int32_t pqvmsRecLogout(void);
int32_t pqvmsRecSpecialMessage(const char* message);

/* pqvmsRecStart's result when the audio file could not be created. */
#define PQVMS_REC_FILE_NOT_CREATED (-10)

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif  /* PQTAL_SERVER_REQUEST_RECORDING_CLIENT_API_H_ */
