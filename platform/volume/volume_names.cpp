#include "platform/volume/volume_names.h"

#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace pqtal::platform::volume {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(value));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool IsNetworkType(const std::string& type) {
  return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4";
}

// "//server/share" or "\\server\share" gives server; "server:/export" and
// "[v6addr]:/export" give the host part.
std::string ServerOfSource(const std::string& source) {
  if (source.size() > 2 && (source[0] == '/' || source[0] == '\\') &&
      (source[1] == '/' || source[1] == '\\')) {
    const size_t end = source.find_first_of("/\\", 2);
    return source.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  }
  if (!source.empty() && source[0] == '[') {
    const size_t close = source.find(']');
    if (close != std::string::npos) return source.substr(1, close - 1);
  }
  const size_t colon = source.find(':');
  if (colon != std::string::npos) return source.substr(0, colon);
  return {};
}

// True when `dir` is `path` or one of its ancestors.
bool Contains(const std::string& dir, const std::string& path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

std::optional<unsigned long> MaxFileNameLength(const std::string& path) {
  struct statvfs info;
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return info.f_namemax;
}

bool AllowsLongFileNames(std::optional<unsigned long> max_length) {
  return max_length.has_value() && *max_length > 12;
}

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::vector<std::string_view> fields = Split(line);
    // id parent major:minor root mount-point options [optional...] - type source options
    size_t separator = 0;
    for (size_t i = 6; i < fields.size(); ++i) {
      if (fields[i] == "-") {
        separator = i;
        break;
      }
    }
    if (fields.size() < 7 || separator == 0 || separator + 2 >= fields.size()) continue;
    Mount m;
    m.mount_point = Unescape(fields[4]);
    m.type = Unescape(fields[separator + 1]);
    m.source = Unescape(fields[separator + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<Mount> CurrentMounts() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

std::string NetworkServerOf(const std::string& path, const std::vector<Mount>& mounts) {
  std::string resolved = path;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> real(::realpath(path.c_str(), nullptr));
  if (real) resolved = real.get();
  // The mount that holds the path is the last one listed whose mount point
  // is the longest ancestor (later mounts hide earlier ones there).
  const Mount* holder = nullptr;
  for (const Mount& m : mounts) {
    if (!Contains(m.mount_point, resolved)) continue;
    if (holder == nullptr || m.mount_point.size() >= holder->mount_point.size()) holder = &m;
  }
  if (holder == nullptr || !IsNetworkType(holder->type)) return {};
  return ServerOfSource(holder->source);
}

}  // namespace pqtal::platform::volume
