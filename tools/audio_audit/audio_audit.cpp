#include "tools/audio_audit/audio_audit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace pqtal::audit {

namespace fs = std::filesystem;

namespace {

int64_t SecondsSince1970(fs::file_time_type time) {
  // file_clock and system_clock share their epoch offset through now().
  const auto system = std::chrono::time_point_cast<std::chrono::seconds>(
      time - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  return system.time_since_epoch().count();
}

// A text as a JSON string, everything outside printable ASCII escaped.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A path for a table line: control characters as \xNN.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool Audit(PQTalDB& db, const AuditOptions& options, AuditReport* report, std::string* error) {
  std::error_code ec;
  const fs::path directory = fs::weakly_canonical(options.audioDirectory, ec);
  if (ec || !fs::is_directory(directory, ec)) {
    *error = "the audio directory " + options.audioDirectory + " cannot be read";
    return false;
  }
  std::vector<RecordLogRow> rows;
  const OdbcResult code = db.getRecordLog(0, 0, BvkStd::BWString(), -1, rows);
  if (code != kOdbcSuccess) {
    *error = "the recording log cannot be read (" + std::to_string(code) + ")";
    return false;
  }

  // The files the rows name that lie directly in the directory.
  std::map<std::string, bool> named;
  for (const RecordLogRow& row : rows) {
    const std::string path = row.audioFile.ToUTF8();
    named[fs::path(path).lexically_normal().string()] = true;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) {
      MissingFile missing;
      missing.path = path;
      missing.globalID = row.globalID;
      missing.recordID = row.recordID;
      missing.saved = row.audioFileSaveFlag != 0;
      missing.ageSeconds = options.now - static_cast<int64_t>(row.recordStartTime);
      report->missing.push_back(missing);
    }
  }

  const int64_t expire = static_cast<int64_t>(options.expireDays) * 86400;
  std::vector<OrphanFile> orphans;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || !fs::is_regular_file(status)) continue;  // no links, no directories
    if (entry.path().extension() != ".wav") continue;
    const std::string path = entry.path().lexically_normal().string();
    const std::string asGiven = (fs::path(options.audioDirectory) / entry.path().filename())
                                    .lexically_normal()
                                    .string();
    if (named.count(path) != 0 || named.count(asGiven) != 0) continue;
    OrphanFile orphan;
    orphan.path = path;
    orphan.size = entry.file_size(ec);
    orphan.ageSeconds = options.now - SecondsSince1970(entry.last_write_time(ec));
    orphans.push_back(orphan);
  }
  if (ec) {
    *error = "the audio directory " + options.audioDirectory + " cannot be listed";
    return false;
  }
  std::sort(orphans.begin(), orphans.end(),
            [](const OrphanFile& a, const OrphanFile& b) { return a.path < b.path; });
  if (options.removeOrphans) {
    for (OrphanFile& orphan : orphans) {
      if (orphan.ageSeconds > expire) orphan.removed = fs::remove(orphan.path, ec) && !ec;
    }
  }
  report->orphans = std::move(orphans);
  return true;
}

std::string FormatTable(const AuditReport& report) {
  std::string out = "Files without a recording-log row: " +
                    std::to_string(report.orphans.size()) + "\n";
  for (const OrphanFile& f : report.orphans) {
    out += "  " + Printable(f.path) + "  size " + std::to_string(f.size) + "  age " +
           std::to_string(f.ageSeconds / 86400) + " d" + (f.removed ? "  removed" : "") + "\n";
  }
  out += "Recording-log rows whose file is missing: " + std::to_string(report.missing.size()) +
         "\n";
  for (const MissingFile& m : report.missing) {
    out += "  " + Printable(m.path) + "  globalID " + std::to_string(m.globalID) +
           "  recordID " + std::to_string(m.recordID) + (m.saved ? "  saved" : "  unsaved") +
           "  age " + std::to_string(m.ageSeconds / 86400) + " d\n";
  }
  return out;
}

std::string FormatJson(const AuditReport& report) {
  std::string out = "{\"filesWithoutRow\":[";
  for (size_t i = 0; i < report.orphans.size(); ++i) {
    const OrphanFile& f = report.orphans[i];
    if (i > 0) out += ",";
    out += "{\"path\":" + JsonText(f.path) + ",\"size\":" + std::to_string(f.size) +
           ",\"ageSeconds\":" + std::to_string(f.ageSeconds) +
           ",\"removed\":" + (f.removed ? "true" : "false") + "}";
  }
  out += "],\"rowsWithoutFile\":[";
  for (size_t i = 0; i < report.missing.size(); ++i) {
    const MissingFile& m = report.missing[i];
    if (i > 0) out += ",";
    out += "{\"path\":" + JsonText(m.path) + ",\"globalID\":" + std::to_string(m.globalID) +
           ",\"recordID\":" + std::to_string(m.recordID) +
           ",\"saved\":" + (m.saved ? "true" : "false") +
           ",\"ageSeconds\":" + std::to_string(m.ageSeconds) + "}";
  }
  return out + "]}\n";
}

}  // namespace pqtal::audit
