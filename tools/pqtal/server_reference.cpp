#include "tools/pqtal/server_reference.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/registry/reg_key.h"

namespace pqtal::client {

namespace {

constexpr char kConfigKey[] = "SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Config";
constexpr char kInstallDirectoryValue[] = "Install directory";
constexpr char kReferenceFile[] = "run/PQTalSvr.ior";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsReferenceText(const std::string& text) {
  return StartsWith(text, "IOR:") || StartsWith(text, "corbaloc:") ||
         StartsWith(text, "corbaname:");
}

std::string Trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Reads a reference from `path`; `origin` names the source in messages.
bool ReadReferenceFile(const std::string& path, const std::string& origin, ServerReference* out,
                       std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read the object reference file " + path + " (" + origin +
             "): " + std::strerror(errno);
    return false;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::string text = Trimmed(contents.str());
  if (!IsReferenceText(text)) {
    *error = "the file " + path + " (" + origin +
             ") does not hold an object reference (IOR:, corbaloc: or corbaname:)";
    return false;
  }
  out->text = text;
  out->origin = origin + ", file " + path;
  return true;
}

// A reference given as text: the reference itself or the name of a file.
bool FromText(const std::string& value, const std::string& origin, ServerReference* out,
              std::string* error) {
  const std::string text = Trimmed(value);
  if (IsReferenceText(text)) {
    out->text = text;
    out->origin = origin;
    return true;
  }
  std::string path;
  if (StartsWith(text, "file://")) {
    path = text.substr(7);
  } else if (StartsWith(text, "file:")) {
    path = text.substr(5);
  } else if (StartsWith(text, "@")) {
    path = text.substr(1);
  } else {
    *error = origin + " is not an object reference: expected IOR:..., corbaloc:..., "
             "corbaname:..., file:PATH or @PATH";
    return false;
  }
  if (path.empty()) {
    *error = origin + " names no file";
    return false;
  }
  return ReadReferenceFile(path, origin, out, error);
}

}  // namespace

bool ResolveServerReference(const std::optional<std::string>& option, ServerReference* out,
                            std::string* error) {
  if (option.has_value()) return FromText(*option, "--ior", out, error);

  const char* environment = std::getenv("PQTAL_IOR");
  if (environment != nullptr && *environment != '\0') {
    return FromText(environment, "PQTAL_IOR", out, error);
  }

  std::string install;
  std::string install_origin;
  const char* install_environment = std::getenv("PQTAL_INSTALL_DIR");
  if (install_environment != nullptr && *install_environment != '\0') {
    install = install_environment;
    install_origin = "install directory from PQTAL_INSTALL_DIR";
  } else {
    BvkStd::BRegKey key;
    int32_t code = key.Open(HKEY_LOCAL_MACHINE, BvkStd::BWString(kConfigKey), KEY_READ);
    BvkStd::BWString value;
    if (code == 0) code = key.QueryString(BvkStd::BWString(kInstallDirectoryValue), value);
    if (code == 0 && value.empty()) code = ERROR_FILE_NOT_FOUND;
    if (code != 0) {
      const char* registry_dir = std::getenv("PQTAL_REGISTRY_DIR");
      *error = std::string("no object reference: no --ior option, PQTAL_IOR and "
                           "PQTAL_INSTALL_DIR are not set, and the registry value \"") +
               kInstallDirectoryValue + "\" of HKEY_LOCAL_MACHINE\\" + kConfigKey +
               " cannot be read (error " + std::to_string(code) + ", registry in " +
               (registry_dir != nullptr && *registry_dir != '\0' ? registry_dir
                                                                 : "/var/lib/pqtal/registry") +
               ")";
      return false;
    }
    install = value.ToUTF8();
    install_origin = "install directory from the registry";
  }
  if (install.back() != '/') install += '/';
  return ReadReferenceFile(install + kReferenceFile, install_origin, out, error);
}

}  // namespace pqtal::client
