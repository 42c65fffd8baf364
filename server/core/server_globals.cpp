#include "server/core/server_globals.h"

#include <stdexcept>
#include <utility>

PQTalDB& ServerGlobals::database() const {
  PQTalDB* database = database_.load();
  if (database == nullptr) throw std::logic_error("the database object is not created yet");
  return *database;
}

RecordingSettings ServerGlobals::recordingSettings() const {
  pqtal::MutexLock hold(recordingLock_);
  return recordingSettings_;
}

void ServerGlobals::setRecordingSettings(RecordingSettings settings) {
  pqtal::MutexLock hold(recordingLock_);
  recordingSettings_ = std::move(settings);
}

RecordingClientState ServerGlobals::recordingClient() const {
  pqtal::MutexLock hold(recordingLock_);
  return recordingClient_;
}

void ServerGlobals::setRecordingClient(RecordingClientState client) {
  // The old library (when this was its last holder) unloads after the lock
  // is released.
  RecordingClientState old;
  {
    pqtal::MutexLock hold(recordingLock_);
    old = std::exchange(recordingClient_, std::move(client));
  }
}

ServerGlobals& serverGlobals() {
  // Never destroyed: threads still running while the process ends read it.
  static ServerGlobals* const globals = new ServerGlobals();
  return *globals;
}

namespace {

// Creates the record during static initialisation, before main runs.
[[maybe_unused]] ServerGlobals& g_createdBeforeMain = serverGlobals();

}  // namespace
