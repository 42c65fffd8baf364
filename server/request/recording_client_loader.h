// RecordingClientLibrary: the recording client component, loaded at run
// time, with its eight entry points resolved by name.
//
// Load succeeds only when the library loads and exports all eight
// functions; a library missing any of them is not used at all, so callers
// never meet a half-bound component. The entry points stay valid while the
// object lives; destroying it unloads the library (log out first).
//
// Thread-safety: a loaded object is immutable; its entry points may be
// called from any thread as far as the component allows.

#ifndef PQTAL_SERVER_REQUEST_RECORDING_CLIENT_LOADER_H_
#define PQTAL_SERVER_REQUEST_RECORDING_CLIENT_LOADER_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/dynamic_library.h"
#include "server/request/recording_client_api.h"

namespace pqtal {

// The name the component is known by everywhere in the system.
inline constexpr const char kRecordingClientLibraryName[] = "PQVoIPMonClientRec.dll";

struct RecordingClientEntryPoints {
  pqvmsRecSetLogFn setLog = nullptr;
  pqvmsRecAutoRecoverConnectionFn autoRecoverConnection = nullptr;
  pqvmsRecLoginFn login = nullptr;
  pqvmsRecStartFn start = nullptr;
  pqvmsRecStopFn stop = nullptr;
  pqvmsRecErrStringFn errString = nullptr;
  pqvmsRecLogoutFn logout = nullptr;
  pqvmsRecSpecialMessageFn specialMessage = nullptr;
};

class RecordingClientLibrary {
 public:
  // Loads `name` (found as DynamicLibrary finds it). On failure returns
  // null and, if `error` is given, says why (the loader's text, or the
  // name of the first missing export).
  static std::unique_ptr<RecordingClientLibrary> Load(
      std::string_view name = kRecordingClientLibraryName, std::string* error = nullptr);

  RecordingClientLibrary(const RecordingClientLibrary&) = delete;
  RecordingClientLibrary& operator=(const RecordingClientLibrary&) = delete;

  const RecordingClientEntryPoints& entryPoints() const { return entry_points_; }
  const std::string& path() const { return library_.path(); }

 private:
  RecordingClientLibrary(platform::DynamicLibrary library, RecordingClientEntryPoints entries)
      : library_(std::move(library)), entry_points_(entries) {}

  platform::DynamicLibrary library_;
  RecordingClientEntryPoints entry_points_;
};

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_RECORDING_CLIENT_LOADER_H_
