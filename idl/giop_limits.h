// Largest GIOP message the server and its clients accept.
//
// A log query answers every matching row in one reply; 10,000 call records
// are about 5 MB, past omniORB's default limit of 2 MB, which would fail
// the reply with CORBA::MARSHAL. Both ends must allow the size, so the
// server and the operator client pass this value as -ORBgiopMaxMsgSize.

#ifndef PQTAL_IDL_GIOP_LIMITS_H_
#define PQTAL_IDL_GIOP_LIMITS_H_

namespace pqtal {

inline constexpr const char kGiopMaxMessageBytes[] = "67108864";  // 64 MiB

}  // namespace pqtal

#endif  // PQTAL_IDL_GIOP_LIMITS_H_
