// The object reference file: the server's stringified object reference,
// written where local tools (the operator client) find it without the
// directory service: <install>/run/PQTalSvr.ior.
//
// The file holds the reference text and a line feed. It is replaced
// atomically: the text goes to "<path>.tmp", which is flushed to disk,
// given mode 0644 and renamed over `path`; the directory is then synced.
// A reader sees the old file or the new one, never a part. Missing
// directories are created.

#ifndef PQTAL_SERVER_HOST_REFERENCE_FILE_H_
#define PQTAL_SERVER_HOST_REFERENCE_FILE_H_

#include <string>

// False, with the reason in `error`, when the file could not be replaced;
// `path` is then unchanged.
bool writeReferenceFile(const std::string& path, const std::string& reference,
                        std::string& error);

#endif  // PQTAL_SERVER_HOST_REFERENCE_FILE_H_
