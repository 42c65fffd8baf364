// The recorder's control protocol on TCP: one request per line, one answer
// per request. Lines end with LF (a CR before it is ignored) and are at
// most 4096 bytes; texts are passed through as bytes.
//
//   LOGIN <client name>        OK
//   START <extension> <file>   OK <recording id>   (the file is the rest of the line)
//   STOP <recording id>        OK
//   STATUS                     OK <recordings> <calls> <packets>, then one line
//                              per recording: REC <id> <extension> <frames> <file>
//   PING                       OK
//   QUIT                       OK, then the recorder closes the connection
//
// A failure is "ERR <code> <text>" with a code of result_codes.h (-10: the
// file cannot be created). START, STOP and STATUS need a LOGIN first on the
// same connection (-9 otherwise). An unknown request is -1; a line longer
// than the limit is answered -1 and the connection closed.
//
// One thread serves every connection (poll); requests are short, the
// recorder's lock is held only inside each request.

#ifndef PQTAL_COMPONENTS_RECORDER_CONTROL_SERVER_H_
#define PQTAL_COMPONENTS_RECORDER_CONTROL_SERVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "components/recorder/recorder.h"

namespace pqtal::recorder {

// The answer (without the final LF) to one request line of a connection
// whose login state is `logged_in`; sets `*close_after` for QUIT.
std::string AnswerRequest(Recorder& recorder, const std::string& line, bool* logged_in,
                          bool* close_after);

class ControlServer {
 public:
  // Listens on "host:port" (IPv4 or [IPv6]; port 0 picks a free one) and
  // serves on a thread of its own until destroyed.
  static std::unique_ptr<ControlServer> Start(const std::string& address, Recorder& recorder,
                                              std::string* error);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  uint16_t port() const { return port_; }

 private:
  ControlServer(int listen_fd, int wake_fd, uint16_t port, Recorder& recorder);
  void Serve();

  int listen_fd_;
  int wake_fd_;
  uint16_t port_;
  Recorder& recorder_;
  std::thread thread_;
};

// Splits "host:port" or "[v6]:port". False when it is not of that form.
bool SplitHostPort(const std::string& text, std::string* host, uint16_t* port);

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_CONTROL_SERVER_H_
