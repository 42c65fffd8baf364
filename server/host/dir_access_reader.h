// DirAccessReader: the server's DirectoryReader over the directory client
// component (dir_access.h).
//
// Each read lets the component open its connection, reads one value and
// closes the connection again with Disconnect; the outcome is written as
// one line to the debugger output only (platform/debug_output.h), never to
// the log files.
//
// Thread-safety: the component is called from one thread at a time, so
// the reads are serialized by the reader's own lock.

#ifndef PQTAL_SERVER_HOST_DIR_ACCESS_READER_H_
#define PQTAL_SERVER_HOST_DIR_ACCESS_READER_H_

#include "platform/thread_annotations.h"
#include "server/core/directory_reader.h"

class DirAccessReader : public pqtal::DirectoryReader {
 public:
  BvkStd::BWString readString(const BvkStd::BWString& application, const BvkStd::BWString& key,
                              const BvkStd::BWString& defaultValue,
                              BvkStd::BWString& error) override PQTAL_EXCLUDES(lock_);
  int32_t readNumber(const BvkStd::BWString& application, const BvkStd::BWString& key,
                     int32_t defaultValue, BvkStd::BWString& error) override PQTAL_EXCLUDES(lock_);
  BvkStd::BWString lookupAgentName(const BvkStd::BWString& agentID) override
      PQTAL_EXCLUDES(lock_);

 private:
  // The value text, or false with `error` set.
  bool readValue(const BvkStd::BWString& application, const BvkStd::BWString& key,
                 BvkStd::BWString& value, BvkStd::BWString& error) PQTAL_EXCLUDES(lock_);

  pqtal::Mutex lock_;
};

#endif  // PQTAL_SERVER_HOST_DIR_ACCESS_READER_H_
