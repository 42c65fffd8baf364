// pqtal-reg: the operators' command-line view of the registry, in the
// manner of reg.exe, so settings can be inspected and set without an
// editor and without stopping the server.
//
//   pqtal-reg query  KEY [/v NAME | /ve] [/s]
//   pqtal-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   pqtal-reg delete KEY [/v NAME | /ve | /va] [/f]
//   pqtal-reg export KEY FILE [/y]
//   pqtal-reg import FILE
//
// KEY is ROOT\path with ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER. Options may also start with '-' and ignore case.
// Exit code 0 on success, 1 on failure (the message goes to stderr).
// Everything goes through the registry API, so the ODBC data sources under
// HKLM\SOFTWARE\ODBC\ODBC.INI are reached the same way. Export files are in
// the registry's text form (registry_text_format.h) and hold every type.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "platform/registry/durable_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_names.h"
#include "platform/registry/registry_text_format.h"
#include "platform/registry/registry_tree.h"

namespace pqtal::registry {
namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "  pqtal-reg query  KEY [/v NAME | /ve] [/s]\n"
    "  pqtal-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  pqtal-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  pqtal-reg export KEY FILE [/y]\n"
    "  pqtal-reg import FILE\n"
    "KEY: ROOT\\path, ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER.\n"
    "TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_NONE.\n"
    "REG_DWORD data is decimal or 0x hexadecimal; REG_BINARY data hexadecimal digits;\n"
    "REG_MULTI_SZ items are separated by \\0 unless /s names another separator.\n"
    "The store lives in $PQTAL_REGISTRY_DIR (default /var/lib/pqtal/registry).\n";

// Closes a key handle when it goes out of scope.
struct KeyCloser {
  void operator()(RegistryKeyHandle* key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<RegistryKeyHandle, KeyCloser>;

struct KeyName {
  Root root;
  HKEY root_handle;
  std::string path;  // narrow, below the root; may be empty
};

int Fail(const std::string& message) {
  std::cerr << "ERROR: " << message << "\n";
  return 1;
}

std::string Describe(LONG rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_PARAMETER:
      return "The name or data cannot be stored there (invalid parameter).";
    case ERROR_KEY_DELETED:
      return "The key was deleted meanwhile.";
    default:
      return BvkStd::FormatToNarrow("The registry reported error %d.", rc);
  }
}

bool ParseKeyName(const std::string& text, KeyName* key) {
  const size_t separator = text.find('\\');
  if (!ParseRootName(text.substr(0, separator), &key->root)) return false;
  key->root_handle = key->root == Root::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  key->path = separator == std::string::npos ? std::string() : text.substr(separator + 1);
  while (!key->path.empty() && key->path.back() == '\\') key->path.pop_back();
  return true;
}

std::string FullName(const KeyName& key) {
  return key.path.empty() ? RootName(key.root) : std::string(RootName(key.root)) + "\\" + key.path;
}

bool IsOption(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  return NamesEqual(std::string_view(arg).substr(1), name);
}

// The command line after the command word: positional words and options.
struct Arguments {
  std::vector<std::string> positional;
  std::optional<std::string> value_name;  // /v NAME, or "" for /ve
  bool all_values = false;                // /va
  bool recursive = false;                 // /s without an argument (query)
  std::optional<std::string> separator;   // /s SEP (add)
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
  bool overwrite = false;
};

bool ParseArguments(int argc, char** argv, bool s_takes_argument, Arguments* args,
                    std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&](std::optional<std::string>* target) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs an argument";
        return false;
      }
      *target = argv[++i];
      return true;
    };
    if (IsOption(arg, "v")) {
      if (!next(&args->value_name)) return false;
    } else if (IsOption(arg, "ve")) {
      args->value_name = std::string();
    } else if (IsOption(arg, "va")) {
      args->all_values = true;
    } else if (IsOption(arg, "s")) {
      if (s_takes_argument) {
        if (!next(&args->separator)) return false;
      } else {
        args->recursive = true;
      }
    } else if (IsOption(arg, "t")) {
      if (!next(&args->type)) return false;
    } else if (IsOption(arg, "d")) {
      if (!next(&args->data)) return false;
    } else if (IsOption(arg, "f")) {
      args->force = true;
    } else if (IsOption(arg, "y")) {
      args->overwrite = true;
    } else if (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos &&
               arg.size() <= 3) {
      *error = "unknown option " + arg;
      return false;
    } else {
      args->positional.push_back(arg);
    }
  }
  return true;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return nullptr;
  }
}

bool ParseTypeName(const std::string& name, DWORD* type) {
  for (DWORD candidate : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ}) {
    if (NamesEqual(name, TypeName(candidate))) {
      *type = candidate;
      return true;
    }
  }
  return false;
}

std::string DisplayData(DWORD type, const std::string& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) return std::string(data.c_str());
  if (type == REG_MULTI_SZ) {
    std::string out;
    size_t start = 0;
    while (start < data.size() && data[start] != '\0') {
      const size_t end = data.find('\0', start);
      if (!out.empty()) out += "\\0";
      out += data.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t number;
    std::memcpy(&number, data.data(), 4);
    return BvkStd::FormatToNarrow("0x%x", number);
  }
  std::string out;
  for (unsigned char c : data) out += BvkStd::FormatToNarrow("%.2X", static_cast<unsigned>(c));
  return out;
}

// Parses /d for a type into the bytes RegSetValueEx takes.
bool EncodeData(DWORD type, const std::string& text, const std::string& separator,
                std::string* bytes, std::string* error) {
  bytes->clear();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      *bytes = text;
      bytes->push_back('\0');
      return true;
    case REG_MULTI_SZ: {
      size_t start = 0;
      while (!text.empty()) {
        const size_t end = separator.empty() ? std::string::npos : text.find(separator, start);
        *bytes += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bytes->push_back('\0');
        if (end == std::string::npos) break;
        start = end + separator.size();
      }
      bytes->push_back('\0');
      return true;
    }
    case REG_DWORD: {
      errno = 0;
      char* end = nullptr;
      const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
      if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || number > 0xffffffffull) {
        *error = "REG_DWORD data must be a number from 0 to 4294967295 (or 0x hexadecimal)";
        return false;
      }
      const uint32_t value = static_cast<uint32_t>(number);
      bytes->assign(reinterpret_cast<const char*>(&value), 4);
      return true;
    }
    default: {
      if (text.size() % 2 != 0) {
        *error = "binary data must be an even number of hexadecimal digits";
        return false;
      }
      for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long byte = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) {
          *error = "binary data must be hexadecimal digits";
          return false;
        }
        bytes->push_back(static_cast<char>(byte));
      }
      return true;
    }
  }
}

// Reads one value in full; ERROR_SUCCESS or the registry's code.
LONG ReadValue(HKEY key, const std::string& name, DWORD* type, std::string* data) {
  DWORD size = 0;
  LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, type, nullptr, &size);
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    data->assign(size, '\0');
    rc = RegQueryValueEx(key, name.c_str(), nullptr, type,
                         reinterpret_cast<BYTE*>(data->data()), &size);
    if (rc == ERROR_SUCCESS) data->resize(size);
    if (rc != ERROR_MORE_DATA) break;
  }
  return rc;
}

struct NamedValue {
  std::string name;
  DWORD type;
  std::string data;
};

LONG ListValues(HKEY key, std::vector<NamedValue>* values) {
  for (DWORD index = 0;; ++index) {
    std::vector<char> name(kMaxValueNameLength * 4 + 1);
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD type = 0;
    const LONG rc =
        RegEnumValue(key, index, name.data(), &name_size, nullptr, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    NamedValue value{std::string(name.data(), name_size), type, {}};
    const LONG read_rc = ReadValue(key, value.name, &value.type, &value.data);
    if (read_rc != ERROR_SUCCESS) return read_rc;
    values->push_back(std::move(value));
  }
}

LONG ListSubkeys(HKEY key, std::vector<std::string>* names) {
  for (DWORD index = 0;; ++index) {
    char name[kMaxKeyNameLength * 4 + 1];
    DWORD name_size = sizeof name;
    const LONG rc = RegEnumKeyEx(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    names->emplace_back(name, name_size);
  }
}

LONG OpenKey(const KeyName& key, REGSAM access, ScopedKey* result) {
  HKEY handle = nullptr;
  const LONG rc = RegOpenKeyEx(key.root_handle, key.path.c_str(), 0, access, &handle);
  if (rc == ERROR_SUCCESS) result->reset(handle);
  return rc;
}

void PrintValue(const NamedValue& value) {
  const char* type_name = TypeName(value.type);
  const std::string type_text =
      type_name ? type_name : BvkStd::FormatToNarrow("REG_0x%x", value.type);
  std::cout << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << type_text
            << "    " << DisplayData(value.type, value.data) << "\n";
}

LONG QueryKey(const KeyName& key, bool recursive) {
  ScopedKey handle;
  LONG rc = OpenKey(key, KEY_READ, &handle);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<NamedValue> values;
  std::vector<std::string> subkeys;
  if ((rc = ListValues(handle.get(), &values)) != ERROR_SUCCESS) return rc;
  if ((rc = ListSubkeys(handle.get(), &subkeys)) != ERROR_SUCCESS) return rc;
  handle.reset();
  std::cout << "\n" << FullName(key) << "\n";
  for (const NamedValue& value : values) PrintValue(value);
  for (const std::string& subkey : subkeys) {
    KeyName child = key;
    child.path = key.path.empty() ? subkey : key.path + "\\" + subkey;
    if (recursive) {
      if ((rc = QueryKey(child, true)) != ERROR_SUCCESS) return rc;
    } else {
      std::cout << FullName(child) << "\n";
    }
  }
  return ERROR_SUCCESS;
}

int Query(const KeyName& key, const Arguments& args) {
  if (args.value_name) {
    ScopedKey handle;
    LONG rc = OpenKey(key, KEY_READ, &handle);
    NamedValue value{*args.value_name, 0, {}};
    if (rc == ERROR_SUCCESS) rc = ReadValue(handle.get(), value.name, &value.type, &value.data);
    if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
    std::cout << "\n" << FullName(key) << "\n";
    PrintValue(value);
    return 0;
  }
  const LONG rc = QueryKey(key, args.recursive);
  return rc == ERROR_SUCCESS ? 0 : Fail(Describe(rc));
}

// Asks on a terminal; without one, only /f says yes.
bool Confirm(const std::string& question, bool force) {
  if (force) return true;
  if (!::isatty(STDIN_FILENO)) return false;
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Add(const KeyName& key, const Arguments& args) {
  if (key.path.empty()) return Fail("name a key below the root");
  HKEY raw = nullptr;
  LONG rc = RegCreateKeyEx(key.root_handle, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
  ScopedKey handle(raw);
  if (args.value_name) {
    DWORD type = REG_SZ;
    if (args.type && !ParseTypeName(*args.type, &type)) return Fail("unknown type " + *args.type);
    std::string bytes;
    std::string error;
    if (!EncodeData(type, args.data.value_or(""), args.separator.value_or("\\0"), &bytes,
                    &error)) {
      return Fail(error);
    }
    DWORD existing_type;
    std::string existing;
    if (ReadValue(handle.get(), *args.value_name, &existing_type, &existing) == ERROR_SUCCESS &&
        !Confirm("Value " + *args.value_name + " exists, overwrite it", args.force)) {
      return Fail("the value exists; use /f to overwrite it");
    }
    rc = RegSetValueEx(handle.get(), args.value_name->c_str(), 0, type,
                       reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

int Delete(const KeyName& key, const Arguments& args) {
  LONG rc;
  if (args.value_name || args.all_values) {
    ScopedKey handle;
    rc = OpenKey(key, KEY_ALL_ACCESS, &handle);
    if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
    std::vector<std::string> names;
    if (args.value_name) {
      names.push_back(*args.value_name);
    } else {
      std::vector<NamedValue> values;
      if ((rc = ListValues(handle.get(), &values)) != ERROR_SUCCESS) return Fail(Describe(rc));
      for (const NamedValue& value : values) names.push_back(value.name);
    }
    if (!Confirm("Delete " + std::to_string(names.size()) + " value(s) of " + FullName(key),
                 args.force)) {
      return Fail("not confirmed; use /f to delete without asking");
    }
    for (const std::string& name : names) {
      if ((rc = RegDeleteValue(handle.get(), name.c_str())) != ERROR_SUCCESS) {
        return Fail(Describe(rc));
      }
    }
  } else {
    if (key.path.empty()) return Fail("a root cannot be deleted");
    if (!Confirm("Permanently delete the registry key " + FullName(key), args.force)) {
      return Fail("not confirmed; use /f to delete without asking");
    }
    if ((rc = RegDeleteTree(key.root_handle, key.path.c_str())) != ERROR_SUCCESS) {
      return Fail(Describe(rc));
    }
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

// Copies a key and its subtree, through the API, into a tree in store form.
LONG CollectTree(const KeyName& key, RegistryKey* tree) {
  ScopedKey handle;
  LONG rc = OpenKey(key, KEY_READ, &handle);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<NamedValue> values;
  std::vector<std::string> subkeys;
  if ((rc = ListValues(handle.get(), &values)) != ERROR_SUCCESS) return rc;
  if ((rc = ListSubkeys(handle.get(), &subkeys)) != ERROR_SUCCESS) return rc;
  handle.reset();
  for (const NamedValue& value : values) {
    tree->SetValue(AnsiToStore(value.name), value.type,
                   IsStringType(value.type) ? AnsiToStore(value.data) : value.data);
  }
  for (const std::string& subkey : subkeys) {
    KeyName child = key;
    child.path = key.path.empty() ? subkey : key.path + "\\" + subkey;
    rc = CollectTree(child, tree->AddSubkey(AnsiToStore(subkey)));
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

int Export(const KeyName& key, const Arguments& args) {
  if (args.positional.size() != 2) return Fail("export needs KEY and FILE");
  const std::string& file = args.positional[1];
  RegistryKey tree("");
  const LONG rc = CollectTree(key, &tree);
  if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
  std::vector<std::string> path;
  if (SplitKeyPath(AnsiToStore(key.path), &path) != ERROR_SUCCESS) {
    return Fail("invalid key name");
  }
  const std::string text = RegistryTextOf(key.root, path, tree);
  // The file may hold secrets (stored passwords): readable by its owner only.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (args.overwrite ? 0 : O_EXCL);
  UniqueFd fd(::open(file.c_str(), flags, 0600));
  if (!fd.valid()) {
    return Fail(errno == EEXIST ? file + " exists; use /y to overwrite it"
                                : file + ": " + std::strerror(errno));
  }
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd.get()) != 0) {
    return Fail(file + ": " + std::strerror(errno));
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

// Writes a parsed tree through the API; `path` is narrow.
LONG ApplyTree(HKEY root_handle, const std::string& path, const RegistryKey& tree) {
  HKEY raw = nullptr;
  LONG rc = path.empty() ? RegOpenKeyEx(root_handle, nullptr, 0, KEY_ALL_ACCESS, &raw)
                         : RegCreateKeyEx(root_handle, path.c_str(), 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  ScopedKey handle(raw);
  for (const RegistryValue& value : tree.values()) {
    const std::string data = IsStringType(value.type) ? StoreToAnsi(value.data) : value.data;
    rc = RegSetValueEx(handle.get(), StoreToAnsi(value.name).c_str(), 0, value.type,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) return rc;
  }
  handle.reset();
  for (const auto& subkey : tree.subkeys()) {
    const std::string name = StoreToAnsi(subkey->name());
    rc = ApplyTree(root_handle, path.empty() ? name : path + "\\" + name, *subkey);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

int Import(const Arguments& args) {
  if (args.positional.size() != 1) return Fail("import needs FILE");
  const std::string& file = args.positional[0];
  DurableFile source({file, "", false, false, 0600});
  std::string text;
  FileVersion version;
  LONG rc = source.Read(&text, &version);
  if (rc != ERROR_SUCCESS || !version.exists) return Fail("cannot read " + file);
  ParsedText parsed = ParseRegistryText(text);
  if (!parsed.issues.empty()) {
    // Nothing is applied from a file that is not understood in full.
    for (const ParseIssue& issue : parsed.issues) {
      std::cerr << file << ":" << issue.line << ": " << issue.message << "\n";
    }
    return Fail("nothing imported");
  }
  for (int i = 0; i < kRootCount; ++i) {
    if (!parsed.roots[i]) continue;
    const HKEY root = static_cast<Root>(i) == Root::kLocalMachine ? HKEY_LOCAL_MACHINE
                                                                   : HKEY_CURRENT_USER;
    // The headings name full paths, so the tree starts at the root itself.
    rc = ApplyTree(root, std::string(), *parsed.roots[i]);
    if (rc != ERROR_SUCCESS) return Fail(Describe(rc));
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

int Main(int argc, char** argv) {
  if (argc < 2 || IsOption(argv[1], "?") || IsOption(argv[1], "h") ||
      std::string(argv[1]) == "--help") {
    std::cout << kUsage;
    return argc < 2 ? 1 : 0;
  }
  const std::string command = argv[1];
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, NamesEqual(command, "add"), &args, &error)) {
    return Fail(error + "\n" + kUsage);
  }
  if (NamesEqual(command, "import")) return Import(args);
  KeyName key;
  if (args.positional.empty() || !ParseKeyName(args.positional[0], &key)) {
    return Fail("the first argument must be a key such as HKLM\\SOFTWARE\\Brenvik\n" +
                std::string(kUsage));
  }
  if (NamesEqual(command, "query")) return Query(key, args);
  if (NamesEqual(command, "add")) return Add(key, args);
  if (NamesEqual(command, "delete")) return Delete(key, args);
  if (NamesEqual(command, "export")) return Export(key, args);
  return Fail("unknown command " + command + "\n" + kUsage);
}

}  // namespace
}  // namespace pqtal::registry

int main(int argc, char** argv) { return pqtal::registry::Main(argc, argv); }
