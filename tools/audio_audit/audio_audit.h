// Audio audit: compares the audio directory with the recording log.
//
// Lists the .wav files of the directory that no recording-log row names,
// and the rows (unsaved and saved apart) whose file is missing, with sizes
// and ages. Only reads, unless asked to remove files without a row that are
// older than the expire period; it only ever looks at, and removes, plain
// files directly inside the audio directory (no symbolic links, nothing
// below or above it).

#ifndef PQTAL_TOOLS_AUDIO_AUDIT_AUDIO_AUDIT_H_
#define PQTAL_TOOLS_AUDIO_AUDIT_AUDIO_AUDIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "server/persistence/db/pqtal_db.h"

namespace pqtal::audit {

struct OrphanFile {
  std::string path;
  uint64_t size = 0;
  int64_t ageSeconds = 0;  // since its last change
  bool removed = false;
};

struct MissingFile {
  std::string path;
  uint32_t globalID = 0;
  uint32_t recordID = 0;
  bool saved = false;
  int64_t ageSeconds = 0;  // since the recording started
};

struct AuditReport {
  std::vector<OrphanFile> orphans;  // files without a row, in name order
  std::vector<MissingFile> missing;  // rows without a file, in log order
};

struct AuditOptions {
  std::string audioDirectory;
  // Remove files without a row whose last change is older than
  // expireDays days.
  bool removeOrphans = false;
  uint32_t expireDays = 30;
  int64_t now = 0;  // seconds since 1970
};

// Fills `report`; false with `error` when the directory or the recording
// log cannot be read (nothing is removed then).
bool Audit(PQTalDB& db, const AuditOptions& options, AuditReport* report, std::string* error);

// The report as a text table, or as one JSON object.
std::string FormatTable(const AuditReport& report);
std::string FormatJson(const AuditReport& report);

}  // namespace pqtal::audit

#endif  // PQTAL_TOOLS_AUDIO_AUDIT_AUDIO_AUDIT_H_
