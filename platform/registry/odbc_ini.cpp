#include "platform/registry/odbc_ini.h"

#include <cstdlib>
#include <set>

#ifndef PQTAL_ODBC_SYSCONFDIR
#define PQTAL_ODBC_SYSCONFDIR "/etc"
#endif

namespace pqtal::registry {
namespace {

constexpr char kBlanks[] = " \t\r";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool HasLineBreakOrZero(std::string_view s) {
  return s.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

bool HasSurroundingBlanks(std::string_view s) {
  return !s.empty() && (Trim(s).size() != s.size());
}

// One line of the file, as read.
struct IniLine {
  enum Kind { kOther, kEntry };
  Kind kind = kOther;
  std::string raw;
  std::string key;    // kEntry: trimmed
  std::string value;  // kEntry: trimmed
};

struct IniSection {
  std::string name;
  std::string heading;  // the raw heading line
  std::vector<IniLine> lines;
};

struct IniDocument {
  std::vector<IniLine> preamble;  // before the first heading
  std::vector<IniSection> sections;
};

IniDocument ParseIni(std::string_view text) {
  IniDocument document;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    IniLine line;
    line.raw = std::string(text.substr(position, end - position));
    position = end + 1;
    const std::string_view trimmed = Trim(line.raw);
    if (!trimmed.empty() && trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      if (close != std::string_view::npos) {
        IniSection section;
        section.name = std::string(Trim(trimmed.substr(1, close - 1)));
        section.heading = line.raw;
        document.sections.push_back(std::move(section));
        continue;
      }
    }
    const size_t equals = trimmed.find('=');
    if (!document.sections.empty() && !trimmed.empty() && trimmed[0] != ';' &&
        trimmed[0] != '#' && equals != std::string_view::npos && equals > 0) {
      line.kind = IniLine::kEntry;
      line.key = std::string(Trim(trimmed.substr(0, equals)));
      line.value = std::string(Trim(trimmed.substr(equals + 1)));
    }
    (document.sections.empty() ? document.preamble : document.sections.back().lines)
        .push_back(std::move(line));
  }
  return document;
}

std::string EntryLine(std::string_view key, std::string_view text) {
  std::string line(key);
  line += " = ";
  line += text;
  return line;
}

// Text of a REG_SZ value without its final zero.
std::string_view TextOf(const RegistryValue& value) {
  std::string_view data = value.data;
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  return data;
}

class OdbcIniStoreFormat : public StoreFormat {
 public:
  Loaded Parse(std::string_view contents) override {
    document_ = ParseIni(contents);
    Loaded loaded;
    loaded.root = std::make_unique<RegistryKey>("ODBC.INI");
    for (const IniSection& section : document_.sections) {
      // The driver manager uses the first section of a name; so do we.
      if (section.name.empty() || loaded.root->FindSubkey(section.name)) continue;
      RegistryKey* key = loaded.root->AddSubkey(section.name);
      for (const IniLine& line : section.lines) {
        if (line.kind != IniLine::kEntry || key->FindValue(line.key)) continue;
        std::string data = line.value;
        data.push_back('\0');
        key->SetValue(line.key, REG_SZ, std::move(data));
      }
    }
    return loaded;
  }

  std::string Serialize(const RegistryKey& root) override {
    std::vector<std::string> out;
    for (const IniLine& line : document_.preamble) out.push_back(line.raw);
    std::set<std::string, NameLess> written_sections;
    for (const IniSection& section : document_.sections) {
      const RegistryKey* key = root.FindSubkey(section.name);
      if (key == nullptr) continue;  // deleted: its lines go with it
      if (!written_sections.insert(section.name).second) {
        out.push_back(section.heading);  // a later duplicate the driver manager ignores
        for (const IniLine& line : section.lines) out.push_back(line.raw);
        continue;
      }
      out.push_back(section.heading);
      std::set<std::string, NameLess> written_entries;
      size_t insert_at = out.size();
      for (const IniLine& line : section.lines) {
        if (line.kind == IniLine::kEntry) {
          const RegistryValue* value = key->FindValue(line.key);
          if (value == nullptr || !written_entries.insert(line.key).second) continue;
          out.push_back(TextOf(*value) == line.value ? line.raw
                                                     : EntryLine(line.key, TextOf(*value)));
          insert_at = out.size();
        } else {
          out.push_back(line.raw);
        }
      }
      // New entries go after the last entry, before trailing comments.
      std::vector<std::string> added;
      for (const RegistryValue& value : key->values()) {
        if (!written_entries.count(value.name)) added.push_back(EntryLine(value.name, TextOf(value)));
      }
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), added.begin(),
                 added.end());
    }
    for (const auto& key : root.subkeys()) {
      if (written_sections.count(key->name())) continue;
      if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
      out.push_back("[" + key->name() + "]");
      for (const RegistryValue& value : key->values()) {
        out.push_back(EntryLine(value.name, TextOf(value)));
      }
    }
    std::string text;
    for (const std::string& line : out) {
      text += line;
      text += '\n';
    }
    // The next rewrite starts from what is now in the file.
    document_ = ParseIni(text);
    return text;
  }

  LONG CheckKeyPath(const std::vector<std::string>& path) const override {
    if (path.size() > 1) return ERROR_INVALID_PARAMETER;
    for (const std::string& name : path) {
      if (name.find_first_of("[]") != std::string::npos || HasSurroundingBlanks(name)) {
        return ERROR_INVALID_PARAMETER;
      }
    }
    return ERROR_SUCCESS;
  }

  LONG CheckValue(const std::vector<std::string>& key_path, std::string_view name, DWORD type,
                  std::string_view data) const override {
    if (key_path.size() != 1 || type != REG_SZ || name.empty()) return ERROR_INVALID_PARAMETER;
    if (name.find('=') != std::string_view::npos || HasLineBreakOrZero(name) ||
        HasSurroundingBlanks(name) || name[0] == ';' || name[0] == '#' || name[0] == '[') {
      return ERROR_INVALID_PARAMETER;
    }
    if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    if (HasLineBreakOrZero(data) || HasSurroundingBlanks(data)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  }

  // A data source that carries a password (the driver keywords, or the
  // server's Base64 "BVKPWD", which is no protection) makes the file
  // private to its owner, as the driver manager's own tools advise for
  // passwords kept in odbc.ini.
  bool HoldsSecret(const RegistryKey& root) const override {
    for (const auto& source : root.subkeys()) {
      for (const RegistryValue& value : source->values()) {
        const bool password = NamesEqual(value.name, "BVKPWD") || NamesEqual(value.name, "PWD") ||
                              NamesEqual(value.name, "Password");
        // String data ends in a zero; anything before it is a password.
        if (password && value.data.size() > 1) return true;
      }
    }
    return false;
  }

 private:
  IniDocument document_;  // the file as last parsed, for rewriting it
};

}  // namespace

std::string SystemOdbcIniPath() {
  const char* directory = std::getenv("ODBCSYSINI");
  std::string path = directory != nullptr && *directory != '\0' ? directory
                                                                : PQTAL_ODBC_SYSCONFDIR;
  path += "/odbc.ini";
  return path;
}

std::unique_ptr<StoreFormat> MakeOdbcIniStoreFormat() {
  return std::make_unique<OdbcIniStoreFormat>();
}

}  // namespace pqtal::registry
