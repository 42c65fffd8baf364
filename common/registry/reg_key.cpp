#include "common/registry/reg_key.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/config/config_file.h"
#include "common/string/code_page.h"
#include "common/string/format.h"
#include "common/string/ascii_case.h"
#include "platform/file.h"

namespace BvkStd {
namespace {

// The size of the buffers through which names, strings and value data are
// read; a name gets one byte less, for its terminator.
constexpr DWORD kBufferSize = 260;

// Entry with which an empty key's section is made to exist.
constexpr const char16_t* kPlaceholderEntry = u"bvk_tmp_entry";
constexpr const char16_t* kPlaceholderValue = u"Junk";

bool IsPredefinedRoot(HKEY key) {
  return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER;
}

// Narrow text read from the store: up to the first zero, and never past the
// data actually read, so a string filling its buffer without a terminator
// ends at the buffer's end.
BWString TextFromStore(const void* data, DWORD size) {
  const char* bytes = static_cast<const char*>(data);
  const size_t length = strnlen(bytes, std::min<DWORD>(size, kBufferSize));
  return BWString(AnsiToWide(std::string_view(bytes, length)));
}

// The store compares names without regard to ASCII letter case, on the
// narrow form it is given; so do we.
std::string FoldedNarrow(std::u16string_view text) {
  std::string narrow = WideToAnsi(text);
  std::transform(narrow.begin(), narrow.end(), narrow.begin(), ToLowerAscii<char>);
  return narrow;
}

bool SameValueName(const BWString& a, const BWString& b) {
  return FoldedNarrow(a) == FoldedNarrow(b);
}

// The levels of a key path as the store would match them: split at
// backslashes, empty levels dropped, case folded.
std::vector<std::string> KeyLevels(const BWString& path) {
  std::vector<std::string> levels;
  std::u16string_view rest(path);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(u'\\'), rest.size());
    if (end > 0) levels.push_back(FoldedNarrow(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return levels;
}

bool HasNoLevels(const BWString& path) {
  return path.find_first_not_of(u'\\') == BWString::npos;
}

BWString RootPrefix(HKEY root) {
  return BWString(root == HKEY_LOCAL_MACHINE ? u"HKEY_LOCAL_MACHINE\\" : u"HKEY_CURRENT_USER\\");
}

BWString ChildPath(const BWString& parent, const BWString& name) {
  return Format(u"%s\\%s", parent, name);
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A text the line-based export file can carry: no line break.
bool FitsOnOneLine(std::u16string_view text) {
  return text.find_first_of(u"\r\n") == std::u16string_view::npos;
}

constexpr std::u16string_view kNameEnd = u"\"=";

// Splits an entry line `"<name>"=<value>` at the first `"=` after the
// opening quote. The export refuses names containing `"=`, so for the files
// it writes this is the one split that gives back the name, whatever the
// value contains. False when the line has no such name (an unnamed value's
// `""` included).
bool SplitEntryLine(const BWString& line, BWString* name, BWString* value) {
  if (line.empty() || line.front() != u'"') return false;
  const size_t name_end = line.find(kNameEnd, 1);
  if (name_end == BWString::npos || name_end < 2) return false;
  *name = BWString(std::u16string_view(line).substr(1, name_end - 1));
  *value = BWString(std::u16string_view(line).substr(name_end + kNameEnd.size()));
  return true;
}

// The number of a "dword:" value: 1 to 8 hexadecimal digits and nothing
// else, which covers what the export writes and hand-edited short forms.
bool ParseDwordValue(const BWString& value, uint32_t* number) {
  constexpr std::u16string_view kPrefix = u"dword:";
  if (!StartsWith(value, kPrefix)) return false;
  const std::u16string_view digits = std::u16string_view(value).substr(kPrefix.size());
  if (digits.empty() || digits.size() > 8) return false;
  const std::string narrow = WideToAnsi(digits);
  const char* end = narrow.data() + narrow.size();
  // from_chars takes no sign, blank or "0x", so only digits get through.
  const std::from_chars_result result = std::from_chars(narrow.data(), end, *number, 16);
  return result.ec == std::errc() && result.ptr == end;
}

// A file created empty and unique (mode 0600, since exported keys
// may hold passwords) in $TMPDIR or /tmp, removed when this goes.
class TemporaryExportFile {
 public:
  TemporaryExportFile() = default;
  TemporaryExportFile(const TemporaryExportFile&) = delete;
  TemporaryExportFile& operator=(const TemporaryExportFile&) = delete;
  ~TemporaryExportFile() { Remove(); }

  bool Create() {
    std::string name;
    if (!pqtal::platform::CreateTemporaryFile(pqtal::platform::TemporaryDirectory(), "bvk_regkey_",
                                              &name)) {
      return false;
    }
    narrow_ = std::move(name);
    path_ = BPath(narrow_);
    // The configuration functions open path_.Narrow(); a directory name the
    // code page cannot carry would send them to another file.
    return narrow_ == path_.Narrow();
  }

  void Remove() {
    if (narrow_.empty()) return;
    pqtal::platform::RemoveFile(narrow_);
    narrow_.clear();
  }

  const BPath& path() const { return path_; }

 private:
  std::string narrow_;
  BPath path_;
};

}  // namespace

BRegKey::BRegKey(HKEY key) : key_(key) {}

BRegKey::~BRegKey() { Close(); }

int32_t BRegKey::Open(HKEY root, const BWString& path, uint32_t access) {
  if (root == nullptr || path.empty()) return kRegRefused;
  // Replacing a key without closing it would leak its handle.
  Close();
  path_ = path;
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyEx(root, path_.Narrow(), 0, access, &opened);
  key_ = result == ERROR_SUCCESS ? opened : nullptr;
  return result;
}

int32_t BRegKey::Create(HKEY root, const BWString& path, uint32_t access, uint32_t options) {
  if (root == nullptr || path.empty()) return kRegRefused;
  Close();
  HKEY created = nullptr;
  const LONG result = RegCreateKeyEx(root, path.Narrow(), 0, nullptr, options, access, nullptr,
                                     &created, nullptr);
  key_ = result == ERROR_SUCCESS ? created : nullptr;
  return result;
}

int32_t BRegKey::DeleteKey(HKEY root, const BWString& path) {
  // A path of backslashes only could reach the store as the root itself,
  // and deleting the tree of that empties the whole root.
  if (root == nullptr || HasNoLevels(path)) return kRegRefused;
  return RegDeleteTree(root, path.Narrow());
}

int32_t BRegKey::Close() {
  HKEY key = std::exchange(key_, nullptr);
  if (key == nullptr || IsPredefinedRoot(key)) return ERROR_SUCCESS;
  return RegCloseKey(key);
}

int32_t BRegKey::QueryDWORD(const BWString& name, uint32_t& number) {
  BYTE data[4] = {};
  const int32_t result = QueryDWORD(name, data);
  if (result == ERROR_SUCCESS) std::memcpy(&number, data, sizeof number);
  return result;
}

int32_t BRegKey::QueryDWORD(const BWString& name, BYTE (&buffer)[4]) {
  if (key_ == nullptr || name.empty()) return kRegRefused;
  DWORD size = sizeof buffer;
  return RegQueryValueEx(key_, name.Narrow(), nullptr, nullptr, buffer, &size);
}

int32_t BRegKey::QueryString(const BWString& name, BWString& text) {
  if (key_ == nullptr || name.empty()) return kRegRefused;
  char data[kBufferSize] = {};
  DWORD size = sizeof data;
  const LONG result =
      RegQueryValueEx(key_, name.Narrow(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  if (result == ERROR_SUCCESS) text = TextFromStore(data, size);
  return result;
}

int32_t BRegKey::QueryBinary(const BWString& name, BYTE* buffer, uint32_t size,
                             uint32_t* bytes_read) {
  // Without a buffer the store would only report the size and succeed.
  if (key_ == nullptr || name.empty() || buffer == nullptr) return kRegRefused;
  DWORD data_size = size;
  const LONG result = RegQueryValueEx(key_, name.Narrow(), nullptr, nullptr, buffer, &data_size);
  if (bytes_read != nullptr) *bytes_read = data_size;
  return result;
}

int32_t BRegKey::SetDWORD(const BWString& name, int32_t number) {
  return SetDWORD(name, static_cast<uint32_t>(number));
}

int32_t BRegKey::SetDWORD(const BWString& name, uint32_t number) {
  if (key_ == nullptr || name.empty()) return kRegRefused;
  BYTE data[4];
  std::memcpy(data, &number, sizeof data);
  return RegSetValueEx(key_, name.Narrow(), 0, REG_DWORD, data, sizeof data);
}

int32_t BRegKey::SetString(const BWString& name, const BWString& text) {
  if (key_ == nullptr || name.empty() || text.empty()) return kRegRefused;
  const char* narrow = text.Narrow();
  const DWORD size = static_cast<DWORD>(std::strlen(narrow) + 1);
  return RegSetValueEx(key_, name.Narrow(), 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow),
                       size);
}

int32_t BRegKey::SetBinary(const BWString& name, const BYTE* data, uint32_t size) {
  if (key_ == nullptr || name.empty() || (data == nullptr && size != 0)) return kRegRefused;
  return RegSetValueEx(key_, name.Narrow(), 0, REG_BINARY, data, size);
}

int32_t BRegKey::DeleteValue(const BWString& name) {
  if (key_ == nullptr || name.empty()) return kRegRefused;
  return RegDeleteValue(key_, name.Narrow());
}

int32_t BRegKey::EnumAllValues(std::vector<BRegValue>& values) {
  if (key_ == nullptr) return kRegRefused;
  for (DWORD index = 0;; ++index) {
    char name[kBufferSize] = {};
    BYTE data[kBufferSize] = {};
    DWORD name_size = sizeof name;
    DWORD data_size = sizeof data;
    DWORD type = REG_NONE;
    const LONG result =
        RegEnumValue(key_, index, name, &name_size, nullptr, &type, data, &data_size);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;

    BRegValue value;
    value.name = TextFromStore(name, sizeof name);
    value.type = type;
    if (type == REG_SZ) {
      value.text = TextFromStore(data, data_size);
    } else if (type == REG_DWORD) {
      // A number is read through a 4-byte buffer, so a longer one does not fit.
      if (data_size > sizeof value.number) return ERROR_MORE_DATA;
      std::memcpy(&value.number, data, sizeof value.number);
    }
    values.push_back(std::move(value));
  }
}

int32_t BRegKey::EnumValues(std::vector<BRegValue>& values) {
  std::vector<BRegValue> all;
  const int32_t result = EnumAllValues(all);
  for (BRegValue& value : all) {
    if (value.type == REG_SZ || value.type == REG_DWORD) values.push_back(std::move(value));
  }
  return result;
}

int32_t BRegKey::EnumSubkeys(std::vector<BWString>& names) {
  names.clear();
  if (key_ == nullptr) return kRegRefused;
  for (DWORD index = 0;; ++index) {
    char name[kBufferSize] = {};
    DWORD name_size = sizeof name;
    const LONG result =
        RegEnumKeyEx(key_, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    names.push_back(TextFromStore(name, sizeof name));
  }
}

int32_t BRegKey::RenameValue(const BWString& old_name, const BWString& new_name) {
  if (key_ == nullptr || old_name.empty() || new_name.empty()) return kRegRefused;
  // Writing the "new" value and deleting the old one would delete the only
  // copy when both names denote the same value.
  if (SameValueName(old_name, new_name)) return ERROR_SUCCESS;

  BYTE data[kBufferSize] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  LONG result = RegQueryValueEx(key_, old_name.Narrow(), nullptr, &type, data, &size);
  if (result != ERROR_SUCCESS) return result;

  if (type == REG_DWORD) {
    uint32_t number = 0;
    result = QueryDWORD(old_name, number);
    if (result == ERROR_SUCCESS) result = SetDWORD(new_name, number);
  } else if (type == REG_SZ) {
    result = SetString(new_name, TextFromStore(data, size));
  } else {
    // Any other type is copied as it is rather than lost.
    result = RegSetValueEx(key_, new_name.Narrow(), 0, type, data, size);
  }
  if (result != ERROR_SUCCESS) return result;
  return DeleteValue(old_name);
}

int32_t BRegKey::ExportKey(HKEY root, const BWString& path, const BPath& file) {
  return ExportTree(root, path, file, ExportMode::kAsDescribed);
}

int32_t BRegKey::ExportTree(HKEY root, const BWString& path, const BPath& file,
                            ExportMode mode) {
  if (root == nullptr || path.empty() || file.empty()) return kRegRefused;

  // Each level is read and closed before anything is written or the next
  // level opened, so a deep tree holds one key open at a time.
  std::vector<BRegValue> values;
  std::vector<BWString> subkeys;
  {
    BRegKey cursor;
    int32_t result = cursor.Open(root, path, KEY_READ);
    if (result != ERROR_SUCCESS) return result;
    result = cursor.EnumAllValues(values);
    if (result != ERROR_SUCCESS) return result;
    result = cursor.EnumSubkeys(subkeys);
    if (result != ERROR_SUCCESS) return result;
    result = cursor.Close();
    if (result != ERROR_SUCCESS) return result;
  }

  const BWString section = RootPrefix(root) + path;
  if (!FitsOnOneLine(section)) return kRegErrorInvalidData;

  bool wrote_entry = false;
  for (const BRegValue& value : values) {
    const bool representable = value.type == REG_SZ || value.type == REG_DWORD;
    if (mode == ExportMode::kForRename) {
      // A rename deletes the old key afterwards, so everything the import
      // would not write back has to stop it here.
      if (!representable || value.name.empty()) return kRegErrorInvalidData;
      if (value.type == REG_SZ && value.text.empty()) return kRegErrorInvalidData;
    }
    if (!representable) continue;
    if (!FitsOnOneLine(value.name) || !FitsOnOneLine(value.text) ||
        value.name.find(kNameEnd) != BWString::npos) {
      return kRegErrorInvalidData;
    }
    const BWString entry = Format(u"\"%s\"", value.name);
    const BWString data = value.type == REG_SZ ? Format(u"\"%s\"", value.text)
                                               : Format(u"dword:%.8x", value.number);
    if (SetConfigString(file, section, entry, data) == 0) return kRegErrorWriteFault;
    wrote_entry = true;
  }

  for (const BWString& subkey : subkeys) {
    const int32_t result = ExportTree(root, ChildPath(path, subkey), file, mode);
    if (result != ERROR_SUCCESS) return result;
  }

  if (!wrote_entry && subkeys.empty()) {
    // The configuration writer has no "add section" of its own.
    if (SetConfigString(file, section, kPlaceholderEntry, kPlaceholderValue) == 0 ||
        DeleteConfigEntry(file, section, kPlaceholderEntry) == 0) {
      return kRegErrorWriteFault;
    }
  }
  return ERROR_SUCCESS;
}

int32_t BRegKey::ImportKey(HKEY root, const BWString& parent, const BWString& old_name,
                           const BWString& new_name, const BPath& file) {
  int sections_imported = 0;
  return ImportTree(root, parent, old_name, new_name, file, &sections_imported);
}

int32_t BRegKey::ImportTree(HKEY root, const BWString& parent, const BWString& old_name,
                            const BWString& new_name, const BPath& file,
                            int* sections_imported) {
  *sections_imported = 0;
  if (root == nullptr || parent.empty() || old_name.empty() || new_name.empty() ||
      file.empty()) {
    return kRegRefused;
  }
  std::vector<BWString> sections;
  const int section_count = GetConfigSectionList(sections, file);
  if (section_count < 0) return section_count;

  const BWString old_prefix = RootPrefix(root) + ChildPath(parent, old_name);
  const BWString old_subkey_prefix = old_prefix + u"\\";
  const BWString new_base = ChildPath(parent, new_name);
  for (const BWString& section : sections) {
    if (section != old_prefix && !StartsWith(section, old_subkey_prefix)) continue;
    const BWString target = new_base + section.substr(old_prefix.size());

    std::vector<BWString> lines;
    const int line_count = GetConfigStringList(lines, file, section);
    if (line_count < 0) return line_count;

    BRegKey key;
    int32_t result = key.Create(root, target, KEY_WRITE, 0);
    if (result != ERROR_SUCCESS) return result;
    for (const BWString& line : lines) {
      BWString name;
      BWString value;
      if (!SplitEntryLine(line, &name, &value)) continue;
      uint32_t number = 0;
      if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
        result = key.SetString(name, BWString(std::u16string_view(value).substr(1, value.size() - 2)));
      } else if (ParseDwordValue(value, &number)) {
        result = key.SetDWORD(name, number);
      } else {
        continue;
      }
      if (result != ERROR_SUCCESS) return result;
    }
    result = key.Close();
    if (result != ERROR_SUCCESS) return result;
    ++*sections_imported;
  }
  return ERROR_SUCCESS;
}

int32_t BRegKey::RenameKey(HKEY root, const BWString& parent, const BWString& old_name,
                           const BWString& new_name) {
  if (root == nullptr || parent.empty() || old_name.empty() || new_name.empty()) {
    return kRegRefused;
  }
  const std::vector<std::string> old_levels = KeyLevels(old_name);
  const std::vector<std::string> new_levels = KeyLevels(new_name);
  if (old_levels.empty() || new_levels.empty()) return kRegRefused;
  // The same key, spelt differently (letter case): nothing to move, and
  // moving it onto itself would end by deleting it.
  if (old_levels == new_levels) return ERROR_SUCCESS;
  // A new key inside the old one would be deleted with it.
  if (new_levels.size() > old_levels.size() &&
      std::equal(old_levels.begin(), old_levels.end(), new_levels.begin())) {
    return kRegRefused;
  }

  const BPath default_file_before = GetDefaultConfigFile();
  TemporaryExportFile temporary;
  int32_t result = temporary.Create() ? ERROR_SUCCESS : kRegRefused;
  const BWString old_path = ChildPath(parent, old_name);
  if (result == ERROR_SUCCESS) {
    result = ExportTree(root, old_path, temporary.path(), ExportMode::kForRename);
  }
  if (result == ERROR_SUCCESS) {
    int sections_imported = 0;
    result = ImportTree(root, parent, old_name, new_name, temporary.path(), &sections_imported);
    // A complete export writes at least one section; finding none means the
    // file read is not the file written.
    if (result == ERROR_SUCCESS && sections_imported == 0) result = kRegErrorInvalidData;
  }
  // The first configuration file named in the process becomes its default;
  // a file that is about to vanish must not stay that.
  if (default_file_before.empty() && GetDefaultConfigFile() == temporary.path()) {
    SetDefaultConfigFile(BPath());
  }
  temporary.Remove();
  if (result != ERROR_SUCCESS) return result;
  return DeleteKey(root, old_path);
}

}  // namespace BvkStd
