// pqtal-web's HTTP side: the sign-in, the JSON API over PQTalSvr's read
// operations, the recordings' audio and the static page.
//
// API (GET, JSON, every one needs a signed-in session; 401 without):
//   /api/team        getTeamStats     filterTeam (required), filterUIDs, filterUType
//   /api/user        getUserStats     filterUID (required), filterUType
//   /api/calls       getCallLog       filterGID, filterDate, filterUID, filterUType,
//                                     filterExtension, filterTeam
//   /api/states      getAgentStateLog filterGID, filterDate, filterAID, filterExtension
//   /api/recordings  getRecordLog     filterGID, filterDate, filterIID, filterSaveFlag
//   /api/status      the server's reachability, answer time and active recordings
//   /api/audio       globalID, recordID: the .wav of that recording-log row,
//                    with range requests
//   /api/me          the signed-in user
// POST /api/login {"user","password"} sets the session cookie (429 after
// too many failures of one user name in a while); POST
// /api/logout ends the session.
//
// Filters take the interface's names and types; a filter left out is "not
// set" (0, empty text, user type 4294967295, save flag -1). filterDate is
// seconds since 1970 or a local date YYYY-MM-DD. Unknown or repeated
// parameters, numbers outside their type and malformed dates get 400. The
// answers are pqtal's JSON ({"result","message","values","records"}); a log
// that matches nothing is 200 with no records, an unknown team or user 404,
// an unreachable server 503, any other failure of the server 502. Errors
// are {"error": text}.

#ifndef PQTAL_TOOLS_PQTAL_WEB_WEB_APP_H_
#define PQTAL_TOOLS_PQTAL_WEB_WEB_APP_H_

#include <chrono>
#include <string>

#include "tools/pqtal-web/server_link.h"
#include "tools/pqtal-web/sessions.h"
#include "tools/pqtal-web/users.h"

namespace httplib {
class Server;
}

namespace pqtal::web {

struct WebSettings {
  std::string static_dir;  // the page's files
  std::string audio_dir;   // recordings are served only from below here
  std::string users_file;
  bool secure_cookie = false;  // with TLS
  std::chrono::seconds session_idle_limit{8 * 3600};
  // Failed sign-ins a user name may have within the window before it must
  // wait.
  int max_failed_sign_ins = 5;
  std::chrono::seconds failed_sign_in_window{300};
};

class WebApp {
 public:
  WebApp(WebSettings settings, ServerLink& link);

  // Puts the routes on `server`.
  void Install(httplib::Server& server);

  // The local time of a filterDate text (seconds, or YYYY-MM-DD as local
  // noon); false when it is neither or out of range.
  static bool ParseDate(const std::string& text, int64_t* seconds);

 private:
  WebSettings settings_;
  ServerLink& link_;
  SessionStore sessions_;
  SignInLimiter sign_in_limiter_;
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_WEB_APP_H_
