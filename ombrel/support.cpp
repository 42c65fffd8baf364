#include "ombrel/support.h"

#include <cstdlib>
#include <cstring>

#include "common/string/bwstring.h"
#include "common/string/code_page.h"
#include "ombrel/ombrel.h"
#include "platform/debug_output.h"

namespace ombrel {
namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  return value;
}

}  // namespace

void CopyOut(char* buffer, size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void SetErrorText(char* errorText, std::string_view text) {
  CopyOut(errorText, OMBREL_ERROR_TEXT_SIZE, text);
}

void Debug(std::string_view text) { pqtal::platform::OutputDebugText(text); }

void Report(char* errorText, std::string_view text) {
  Debug(text);
  SetErrorText(errorText, text);
}

void ApplyCodePageSetting() {
  BvkStd::CodePage page = BvkStd::CodePage::kUtf8;
  const char* value = std::getenv("OMBREL_CODE_PAGE");
  if (value != nullptr && value[0] != '\0') BvkStd::ParseCodePageName(value, &page);
  if (BvkStd::GetAnsiCodePage() != page) BvkStd::SetAnsiCodePage(page);
}

std::string RootSetting() { return Setting("OMBREL_ROOT", "/"); }
std::string AdminGroupSetting() { return Setting("OMBREL_ADMIN_GROUP", "sudo"); }
std::string ServiceGroupSetting() { return Setting("OMBREL_SERVICE_GROUP", "pqtal"); }
std::string SmbConfSetting() { return Setting("OMBREL_SMB_CONF", "/etc/samba/smb.conf"); }
std::string TsapiLibrarySetting() { return Setting("OMBREL_TSAPI_LIBRARY", "libcsta.so"); }

std::string TrimmedAnsi(const char* text) {
  BvkStd::BWString wide(text, BvkStd::BWString::kAnsi);
  wide.TrimRight();
  return wide.Narrow();
}

}  // namespace ombrel
