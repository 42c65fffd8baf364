// pqtal-audio-audit: compares the audio directory with the recording log.
//
//   pqtal-audio-audit --dsn NAME --dir DIRECTORY [--config FILE] [--json]
//                     [--remove-orphans] [--expire-days N]
//
// Lists the .wav files without a recording-log row and the rows (saved and
// unsaved) whose file is missing, as a table or as JSON. Only reads unless
// --remove-orphans is given: then files without a row that are older than
// the expire period (--expire-days, default 30) are removed; nothing
// outside the directory is ever touched. Exit status 0 when the directory
// and the log agree, 3 when they differ, 1 when either cannot be read,
// 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/string/bwstring.h"
#include "server/persistence/db/pqtal_db.h"
#include "tools/audio_audit/audio_audit.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: pqtal-audio-audit --dsn NAME --dir DIRECTORY [--config FILE] [--json] "
               "[--remove-orphans] [--expire-days N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dsn;
  std::string config;
  bool json = false;
  pqtal::audit::AuditOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--dsn" && hasValue) {
      dsn = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      options.audioDirectory = argv[++i];
    } else if (arg == "--config" && hasValue) {
      config = argv[++i];
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--remove-orphans") {
      options.removeOrphans = true;
    } else if (arg == "--expire-days" && hasValue) {
      char* end = nullptr;
      const unsigned long days = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || days > 100000) return usage();
      options.expireDays = static_cast<uint32_t>(days);
    } else {
      return usage();
    }
  }
  if (dsn.empty() || options.audioDirectory.empty()) return usage();
  options.now = static_cast<int64_t>(std::time(nullptr));

  PQTalDB db{BvkStd::BWString(dsn), BvkStd::BWString(config)};
  if (db.connectToDBServer() != kOdbcSuccess) {
    std::fprintf(stderr, "pqtal-audio-audit: cannot connect to the data source %s\n",
                 dsn.c_str());
    return 1;
  }
  pqtal::audit::AuditReport report;
  std::string error;
  const bool ok = pqtal::audit::Audit(db, options, &report, &error);
  db.disconnectFromDBServer();
  if (!ok) {
    std::fprintf(stderr, "pqtal-audio-audit: %s\n", error.c_str());
    return 1;
  }
  const std::string text =
      json ? pqtal::audit::FormatJson(report) : pqtal::audit::FormatTable(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return report.orphans.empty() && report.missing.empty() ? 0 : 3;
}
