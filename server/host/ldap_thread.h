// dorurLDAPThread: the directory registration thread, started by the server
// thread once its object is ready, with the stringified object reference.
//
// The directory client component is not part of this build: the thread
// logs its entry and end (debug level 1, label "dorurLDAPThread") and ends
// at once. Publishing the reference, completing the recording settings from
// the directory and loading the recording client come with the component.

#ifndef PQTAL_SERVER_HOST_LDAP_THREAD_H_
#define PQTAL_SERVER_HOST_LDAP_THREAD_H_

#include "common/string/bwstring.h"

int dorurLDAPThread(const BvkStd::BWString& objectReference);

#endif  // PQTAL_SERVER_HOST_LDAP_THREAD_H_
