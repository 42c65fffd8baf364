#include "ombrel/profile_file.h"

#include <ini.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "platform/file.h"

namespace ombrel {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool ProfileFile::Load(const std::string& path, int* error) {
  pqtal::platform::UniqueFile file = pqtal::platform::OpenFileForReading(path, error);
  if (!file) return false;
  std::string text;
  if (!pqtal::platform::ReadAll(::fileno(file.get()), &text)) {
    *error = errno;
    return false;
  }
  Parse(text);
  return true;
}

void ProfileFile::Parse(std::string_view text) {
  sections_.clear();
  current_ = -1;
  current_name_.clear();
  // Leading blanks of a line do not matter to the profile functions, while
  // libinih would take such a line as the continuation of the previous
  // value; they are dropped before parsing.
  std::string lines;
  lines.reserve(text.size() + 1);
  bool line_start = true;
  for (char ch : text) {
    if (line_start && (ch == ' ' || ch == '\t')) continue;
    if (ch == '\0') ch = ' ';
    lines += ch;
    line_start = ch == '\n' || ch == '\r';
  }
  ini_parse_string(lines.c_str(), &ProfileFile::Handler, this);
}

int ProfileFile::Handler(void* user, const char* section, const char* name, const char* value) {
  auto* self = static_cast<ProfileFile*>(user);
  if (self->sections_.empty() || !SameName(self->current_name_, section)) {
    self->current_name_ = section;
    const Section* existing = self->Find(section);
    if (existing != nullptr) {
      self->current_ = -1;  // a repeated section: the first one counts
    } else {
      self->sections_.push_back(Section{section, {}});
      self->current_ = static_cast<int>(self->sections_.size()) - 1;
    }
  }
  if (self->current_ < 0) return 1;
  Section& s = self->sections_[static_cast<size_t>(self->current_)];
  for (const auto& entry : s.entries) {
    if (SameName(entry.first, name)) return 1;  // the first entry counts
  }
  s.entries.emplace_back(name, Unquoted(value));
  return 1;
}

const ProfileFile::Section* ProfileFile::Find(std::string_view section) const {
  for (const Section& s : sections_) {
    if (SameName(s.name, section)) return &s;
  }
  return nullptr;
}

std::vector<std::string> ProfileFile::EntryNames(std::string_view section) const {
  std::vector<std::string> names;
  const Section* s = Find(section);
  if (s == nullptr) return names;
  for (const auto& entry : s->entries) names.push_back(entry.first);
  return names;
}

bool ProfileFile::Value(std::string_view section, std::string_view entry,
                        std::string* value) const {
  const Section* s = Find(section);
  if (s == nullptr) return false;
  for (const auto& e : s->entries) {
    if (SameName(e.first, entry)) {
      *value = e.second;
      return true;
    }
  }
  return false;
}

}  // namespace ombrel
