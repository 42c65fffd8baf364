// CDorurCritSectionOther: hands out global call IDs, one object per process.
//
// A global ID ties together every row the server keeps about one call. The
// counter holds the last ID handed out; it starts at 0 and is seeded once
// at start-up with the largest ID already stored, so IDs continue above
// every stored one. After 4294967295 the next ID is 1: 0 is never handed
// out once the counter has moved.
//
// The counter has a lock of its own, separate from the core lock, so IDs
// keep flowing while a long core operation holds the core lock.
//
// Thread-safety: every operation may be called from any thread; two calls
// never receive the same ID (until the counter wraps).

#ifndef PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_OTHER_H_
#define PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_OTHER_H_

#include <cstdint>

#include "platform/thread_annotations.h"

class PQTalDB;

class CDorurCritSectionOther {
 public:
  // The one object, created on first use (safe when several threads ask at
  // once); it lives until the process ends.
  static CDorurCritSectionOther& instance();

  CDorurCritSectionOther(const CDorurCritSectionOther&) = delete;
  CDorurCritSectionOther& operator=(const CDorurCritSectionOther&) = delete;

  // Hands out the next global ID.
  void getGlobalID(uint32_t& globalID) PQTAL_EXCLUDES(lock_);

  // Seeds the counter from the largest global ID stored in `database`. 0 on
  // success; on a failed read the counter is left as it is and the
  // database layer's code is returned (34, an exception, as
  // kResultDatabaseError).
  short getGlobalIDfromDB(PQTalDB& database);

  // Makes `lastHandedOut` the last ID handed out: the next one is its
  // successor. This is how a seed read from the database takes effect.
  void seedGlobalIDCounter(uint32_t lastHandedOut) PQTAL_EXCLUDES(lock_);

 private:
  CDorurCritSectionOther() = default;

  pqtal::Mutex lock_;
  uint32_t globalIDCounter PQTAL_GUARDED_BY(lock_) = 0;
};

#endif  // PQTAL_SERVER_REQUEST_DORUR_CRIT_SECTION_OTHER_H_
