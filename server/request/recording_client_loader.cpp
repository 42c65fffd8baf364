#include "server/request/recording_client_loader.h"

namespace pqtal {

namespace {

// Resolves one export into its typed pointer; false if it is missing.
template <typename Function>
bool Resolve(const platform::DynamicLibrary& library, const char* name, Function& out,
             std::string* missing) {
  void* address = library.Symbol(name);
  if (address == nullptr) {
    if (missing->empty()) *missing = name;
    return false;
  }
  // dlsym's void* to a function pointer: conditionally supported by C++,
  // guaranteed by POSIX.
  out = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace

std::unique_ptr<RecordingClientLibrary> RecordingClientLibrary::Load(std::string_view name,
                                                                     std::string* error) {
  std::string why;
  std::optional<platform::DynamicLibrary> library = platform::DynamicLibrary::Open(name, &why);
  if (!library) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  RecordingClientEntryPoints entries;
  std::string missing;
  bool complete = true;
  complete &= Resolve(*library, "pqvmsRecSetLog", entries.setLog, &missing);
  complete &= Resolve(*library, "pqvmsRecAutoRecoverConnection", entries.autoRecoverConnection,
                      &missing);
  complete &= Resolve(*library, "pqvmsRecLogin", entries.login, &missing);
  complete &= Resolve(*library, "pqvmsRecStart", entries.start, &missing);
  complete &= Resolve(*library, "pqvmsRecStop", entries.stop, &missing);
  complete &= Resolve(*library, "pqvmsRecErrString", entries.errString, &missing);
  complete &= Resolve(*library, "pqvmsRecLogout", entries.logout, &missing);
  complete &= Resolve(*library, "pqvmsRecSpecialMessage", entries.specialMessage, &missing);
  if (!complete) {
    if (error != nullptr) *error = library->path() + " does not export " + missing;
    return nullptr;
  }
  return std::unique_ptr<RecordingClientLibrary>(
      new RecordingClientLibrary(std::move(*library), entries));
}

}  // namespace pqtal
