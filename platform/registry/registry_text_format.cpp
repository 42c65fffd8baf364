#include "platform/registry/registry_text_format.h"

#include <cstring>

#include "common/string/format.h"

namespace pqtal::registry {
namespace {

constexpr char kEndLine[] = "END";
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out->append("\\\\"); break;
      case '"': out->append("\\\""); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      case '\0': out->append("\\0"); break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out->append("\\x");
          out->push_back(kHexDigits[u >> 4]);
          out->push_back(kHexDigits[u & 15]);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at the front of *rest, consuming it.
bool ReadQuoted(std::string_view* rest, std::string* text, std::string* error) {
  std::string_view s = *rest;
  if (s.empty() || s[0] != '"') {
    *error = "expected '\"'";
    return false;
  }
  text->clear();
  size_t i = 1;
  while (true) {
    if (i >= s.size()) {
      *error = "text without its closing '\"'";
      return false;
    }
    const char c = s[i++];
    if (c == '"') break;
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (i >= s.size()) {
      *error = "text without its closing '\"'";
      return false;
    }
    const char e = s[i++];
    switch (e) {
      case '\\': text->push_back('\\'); break;
      case '"': text->push_back('"'); break;
      case 'n': text->push_back('\n'); break;
      case 'r': text->push_back('\r'); break;
      case 't': text->push_back('\t'); break;
      case '0': text->push_back('\0'); break;
      case 'x': {
        const int high = i < s.size() ? HexDigitValue(s[i]) : -1;
        const int low = i + 1 < s.size() ? HexDigitValue(s[i + 1]) : -1;
        if (high < 0 || low < 0) {
          *error = "\\x needs two hexadecimal digits";
          return false;
        }
        text->push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        *error = BvkStd::FormatToNarrow("unknown escape \\%c", e);
        return false;
    }
  }
  rest->remove_prefix(i);
  return true;
}

bool ReadHexBytes(std::string_view s, std::string* data, std::string* error) {
  data->clear();
  size_t i = 0;
  while (i < s.size()) {
    if (i + 2 > s.size() || HexDigitValue(s[i]) < 0 || HexDigitValue(s[i + 1]) < 0) {
      *error = "binary data must be two hexadecimal digits per byte, separated by ','";
      return false;
    }
    data->push_back(static_cast<char>(HexDigitValue(s[i]) * 16 + HexDigitValue(s[i + 1])));
    i += 2;
    if (i < s.size()) {
      if (s[i] != ',' || i + 1 == s.size()) {
        *error = "binary data must be two hexadecimal digits per byte, separated by ','";
        return false;
      }
      ++i;
    }
  }
  return true;
}

bool ParseValueLine(std::string_view line, RegistryValue* value, std::string* error) {
  if (!ReadQuoted(&line, &value->name, error)) return false;
  if (line.empty() || line[0] != '=') {
    *error = "expected '=' after the value name";
    return false;
  }
  line.remove_prefix(1);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    *error = "expected a type and ':' after '='";
    return false;
  }
  const std::string_view type_name = line.substr(0, colon);
  std::string_view payload = line.substr(colon + 1);
  if (type_name == "sz" || type_name == "expand_sz" || type_name == "multi_sz") {
    value->type = type_name == "sz" ? REG_SZ : type_name == "expand_sz" ? REG_EXPAND_SZ
                                                                        : REG_MULTI_SZ;
    if (!ReadQuoted(&payload, &value->data, error)) return false;
    if (!payload.empty()) {
      *error = "unexpected text after the closing '\"'";
      return false;
    }
    value->data.push_back('\0');
    return true;
  }
  if (type_name == "dword") {
    if (payload.size() != 8) {
      *error = "dword needs exactly eight hexadecimal digits";
      return false;
    }
    uint32_t number = 0;
    for (char c : payload) {
      const int digit = HexDigitValue(c);
      if (digit < 0) {
        *error = "dword needs exactly eight hexadecimal digits";
        return false;
      }
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value->type = REG_DWORD;
    value->data.assign(reinterpret_cast<const char*>(&number), sizeof number);
    return true;
  }
  if (type_name == "hex") {
    value->type = REG_BINARY;
    return ReadHexBytes(payload, &value->data, error);
  }
  if (type_name.size() > 5 && type_name.substr(0, 4) == "hex(" && type_name.back() == ')') {
    const std::string_view digits = type_name.substr(4, type_name.size() - 5);
    if (digits.size() > 8) {
      *error = "type number too large";
      return false;
    }
    DWORD type = 0;
    for (char c : digits) {
      const int digit = HexDigitValue(c);
      if (digit < 0) {
        *error = "hex(N) needs a hexadecimal type number";
        return false;
      }
      type = type * 16 + static_cast<DWORD>(digit);
    }
    value->type = type;
    if (!ReadHexBytes(payload, &value->data, error)) return false;
    // String types written as hex(N) must still end in their zero.
    if (IsStringType(type) && (value->data.empty() || value->data.back() != '\0')) {
      value->data.push_back('\0');
    }
    return true;
  }
  *error = "unknown value type '" + std::string(type_name) + "'";
  return false;
}

// Parses "[ROOT\a\b]"; returns false with *error set.
bool ParseHeading(std::string_view line, Root* root, std::vector<std::string>* path,
                  std::string* error) {
  if (line.size() < 2 || line.back() != ']') {
    *error = "a heading must end with ']'";
    return false;
  }
  line = line.substr(1, line.size() - 2);
  const size_t separator = line.find('\\');
  const std::string_view root_name = line.substr(0, separator);
  if (!ParseRootName(root_name, root)) {
    *error = "a heading must start with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER";
    return false;
  }
  if (separator == std::string_view::npos) {
    path->clear();
    return true;
  }
  if (SplitKeyPath(line.substr(separator + 1), path) != ERROR_SUCCESS || path->empty()) {
    *error = "a key name is empty, too long or holds a control character";
    return false;
  }
  return true;
}

}  // namespace

std::string ValueDataText(DWORD type, std::string_view data) {
  std::string out;
  if (IsStringType(type) && !data.empty() && data.back() == '\0') {
    out = type == REG_SZ ? "sz:" : type == REG_EXPAND_SZ ? "expand_sz:" : "multi_sz:";
    AppendQuoted(data.substr(0, data.size() - 1), &out);
    return out;
  }
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t number;
    std::memcpy(&number, data.data(), sizeof number);
    return BvkStd::FormatToNarrow("dword:%.8x", number);
  }
  out = type == REG_BINARY ? "hex:" : BvkStd::FormatToNarrow("hex(%x):", type);
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out.push_back(',');
    const unsigned char u = static_cast<unsigned char>(data[i]);
    out.push_back(kHexDigits[u >> 4]);
    out.push_back(kHexDigits[u & 15]);
  }
  return out;
}

void AppendKeyText(Root root, const std::vector<std::string>& path, const RegistryKey& key,
                   std::string* out) {
  out->push_back('[');
  out->append(RootName(root));
  for (const std::string& level : path) {
    out->push_back('\\');
    out->append(level);
  }
  out->append("]\n");
  for (const RegistryValue& value : key.values()) {
    AppendQuoted(value.name, out);
    out->push_back('=');
    out->append(ValueDataText(value.type, value.data));
    out->push_back('\n');
  }
  std::vector<std::string> child_path = path;
  for (const auto& subkey : key.subkeys()) {
    child_path.push_back(subkey->name());
    AppendKeyText(root, child_path, *subkey, out);
    child_path.pop_back();
  }
}

std::string RegistryTextOf(Root root, const std::vector<std::string>& path,
                           const RegistryKey& key) {
  std::string out = kTextSignature;
  out += '\n';
  AppendKeyText(root, path, key, &out);
  out += kEndLine;
  out += '\n';
  return out;
}

ParsedText ParseRegistryText(std::string_view text) {
  ParsedText parsed;
  RegistryKey* current = nullptr;
  bool seen_end = false;
  size_t line_number = 0;
  size_t position = 0;
  auto report = [&parsed, &line_number](std::string message) {
    parsed.issues.push_back(ParseIssue{line_number, std::move(message)});
  };
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    const bool has_newline = end != std::string_view::npos;
    if (!has_newline) end = text.size();
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line_number == 1) {
      parsed.has_signature = line == kTextSignature;
      if (!parsed.has_signature) {
        report("the first line is not \"" + std::string(kTextSignature) + "\"");
      } else {
        continue;
      }
    }
    if (!has_newline) report("the last line is cut off (no line end)");
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.find('\0') != std::string_view::npos) {
      report("binary bytes in the line");
      continue;
    }
    if (seen_end) {
      report("text after the END line");
      seen_end = false;  // report once; keep what follows
    }
    if (line == kEndLine) {
      seen_end = true;
      current = nullptr;
      continue;
    }
    std::string error;
    if (line[0] == '[') {
      Root root;
      std::vector<std::string> path;
      if (!ParseHeading(line, &root, &path, &error)) {
        report(error);
        current = nullptr;
        continue;
      }
      auto& tree = parsed.roots[static_cast<int>(root)];
      if (!tree) tree = std::make_unique<RegistryKey>(RootName(root));
      current = tree->CreatePath(path, 0, nullptr);
      continue;
    }
    if (line[0] != '"') {
      report("neither a heading, a value line nor a comment");
      continue;
    }
    if (current == nullptr) {
      report("a value line outside a valid key heading");
      continue;
    }
    RegistryValue value;
    if (!ParseValueLine(line, &value, &error)) {
      report(error);
      continue;
    }
    if (current->FindValue(value.name) != nullptr) {
      // Both lines stay in the damaged copy; the later one wins here.
      report("the value \"" + value.name + "\" appears twice in its key");
    }
    current->SetValue(value.name, value.type, std::move(value.data));
  }
  if (line_number == 0) {
    ++line_number;
    report("the file is empty");
  } else if (parsed.has_signature && !seen_end) {
    ++line_number;
    report("the END line is missing (the file may be cut off)");
  }
  return parsed;
}

}  // namespace pqtal::registry
