// The client ORB of a CORBA client of PQTalSvr (pqtal, pqtal-web) for the
// life of the program: call and connect time limits of `timeout_seconds`
// and omniORB's message limit raised to the server's (giop_limits.h).
// With a certificate authority file the calls go over TLS or not at all
// (also to a server that offers plain IIOP beside it), with an optional
// client certificate (PEM, certificate and unencrypted key in one file).
// Without one the ORB's TLS transport stays off, and its warning that it
// has no certificate authority is not the program's business (it reports
// failures itself).

#ifndef PQTAL_TOOLS_PQTAL_ORB_SESSION_H_
#define PQTAL_TOOLS_PQTAL_ORB_SESSION_H_

#include <cstdint>
#include <string>

#include <omniORB4/CORBA.h>

namespace pqtal::client {

class OrbSession {
 public:
  // `program` names the ORB's first argument (its program name). The ORB
  // reads the TLS file names when it starts; they must outlive the session.
  OrbSession(const char* program, uint32_t timeout_seconds, const std::string& tls_ca = {},
             const std::string& tls_certificate = {});
  OrbSession(const OrbSession&) = delete;
  OrbSession& operator=(const OrbSession&) = delete;
  ~OrbSession();

  CORBA::ORB_ptr orb() const { return orb_.in(); }

 private:
  CORBA::ORB_var orb_;
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_ORB_SESSION_H_
