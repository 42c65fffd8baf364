// The client ORB of a CORBA client of PQTalSvr (pqtal, pqtal-web) for the
// life of the program: call and connect time limits of `timeout_seconds`
// and omniORB's message limit raised to the server's (giop_limits.h).

#ifndef PQTAL_TOOLS_PQTAL_ORB_SESSION_H_
#define PQTAL_TOOLS_PQTAL_ORB_SESSION_H_

#include <cstdint>

#include <omniORB4/CORBA.h>

namespace pqtal::client {

class OrbSession {
 public:
  // `program` names the ORB's first argument (its program name).
  OrbSession(const char* program, uint32_t timeout_seconds);
  OrbSession(const OrbSession&) = delete;
  OrbSession& operator=(const OrbSession&) = delete;
  ~OrbSession();

  CORBA::ORB_ptr orb() const { return orb_.in(); }

 private:
  CORBA::ORB_var orb_;
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_ORB_SESSION_H_
