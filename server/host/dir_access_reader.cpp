#include "server/host/dir_access_reader.h"

#include <cstdint>

#include "common/string/format.h"
#include "platform/debug_output.h"
#include "server/host/dir_access.h"

using BvkStd::BWString;

namespace {

void debugLine(const BWString& text) {
  if (pqtal::platform::DebugOutputEnabled()) pqtal::platform::OutputDebugText(text.Narrow());
}

// The closing Disconnect's own error is of no interest to the caller: the
// value has been read (or not) already.
void disconnect() {
  BWString ignored;
  dir_access::Disconnect(ignored);
}

// Unsigned decimal text within the signed 32-bit range, nothing else.
bool parseNumber(const BWString& text, int32_t& number) {
  const std::u16string& digits = text;
  if (digits.empty() || digits.size() > 10) return false;
  int64_t value = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  if (value > INT32_MAX) return false;
  number = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool DirAccessReader::readValue(const BWString& application, const BWString& key,
                                BWString& value, BWString& error) {
  pqtal::MutexLock hold(lock_);
  error.clear();
  const int32_t status = dir_access::GetKeyValue(application, key, value, error);
  disconnect();
  if (status != 0) {
    debugLine(BvkStd::Format(u"Error reading LDAP(%s:%s), error=(%s)\n", application, key, error));
    return false;
  }
  debugLine(
      BvkStd::Format(u"Read LDAP(%s:%s) = %s, error=(%s)\n", application, key, value, error));
  return true;
}

BWString DirAccessReader::readString(const BWString& application, const BWString& key,
                                     const BWString& defaultValue, BWString& error) {
  BWString value;
  if (!readValue(application, key, value, error)) return defaultValue;
  return value;
}

int32_t DirAccessReader::readNumber(const BWString& application, const BWString& key,
                                    int32_t defaultValue, BWString& error) {
  BWString value;
  if (!readValue(application, key, value, error)) return defaultValue;
  int32_t number = 0;
  if (!parseNumber(value, number)) {
    // A value that is not a number is treated as a missing one, so a
    // mistyped limit falls back instead of becoming 0.
    error = BvkStd::Format(u"value [%s] is not an unsigned decimal number", value);
    return defaultValue;
  }
  return number;
}

BWString DirAccessReader::lookupAgentName(const BWString& agentID) {
  pqtal::MutexLock hold(lock_);
  dir_access::SAgentInfo info;
  BWString error;
  const int32_t status = dir_access::GetEmployee(agentID, info, error);
  disconnect();
  if (status != 0 || info.agentName.empty()) {
    debugLine(BvkStd::Format(u"Error reading LDAP(%s), error=(%s)\n", agentID, error));
    return agentID;
  }
  debugLine(BvkStd::Format(u"Read LDAP(%s) = %s, error=(%s)\n", agentID, info.agentName, error));
  return info.agentName;
}
