#include "server/host/ldap_thread.h"

#include "common/log/log.h"

int dorurLDAPThread(const BvkStd::BWString& objectReference) {
  static constexpr char16_t kLabel[] = u"dorurLDAPThread";
  BvkStd::BLog* log = BvkStd::BLog::GetDefault();
  log->Debug(1, kLabel, u"ENTRY\n");
  log->Debug(1, kLabel, u"Object reference of %d characters; no directory client in this build.\n",
             static_cast<int>(objectReference.size()));
  log->Debug(1, kLabel, u"END\n");
  return 0;
}
