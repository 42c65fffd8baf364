// The events of the server host that the server's event table did not have
// before the installation supplied the default database password as a file
// and the object reference was also written to a file.

#ifndef PQTAL_SERVER_HOST_HOST_EVENTS_H_
#define PQTAL_SERVER_HOST_HOST_EVENTS_H_

// MAJOR: the default database password file is readable or writable by
// every user, or cannot be read; it is not used.
inline constexpr char16_t kEventPasswordFile[] = u"DORUR235";
// MAJOR: the object reference file could not be written.
inline constexpr char16_t kEventReferenceFile[] = u"DORUR236";

#endif  // PQTAL_SERVER_HOST_HOST_EVENTS_H_
