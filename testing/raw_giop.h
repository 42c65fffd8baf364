// For tests: GIOP 1.0 messages built byte by byte and sent on a plain TCP
// socket, to put requests in front of the ORB that no conforming client
// would send.

#ifndef PQTAL_TESTING_RAW_GIOP_H_
#define PQTAL_TESTING_RAW_GIOP_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pqtal::testing {

using Bytes = std::vector<uint8_t>;

// Little-endian CDR writer; alignment counts from the start of the GIOP
// message (the buffer's first byte).
class CdrWriter {
 public:
  void Align(size_t boundary);
  void Octet(uint8_t value) { bytes_.push_back(value); }
  void UShort(uint16_t value);
  void ULong(uint32_t value);
  void String(const std::string& text);  // with its terminating zero
  void OctetSequence(const Bytes& octets);
  void Raw(const Bytes& octets) { bytes_.insert(bytes_.end(), octets.begin(), octets.end()); }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
};

// The object key of the first IIOP profile of a stringified reference.
Bytes ObjectKeyFromReference(const std::string& reference);

// A GIOP 1.0 Request (little-endian, response expected). `write_body` gets
// the writer positioned after the request header, so its alignment is
// right for the body.
template <typename BodyWriter>
Bytes BuildRequest(uint32_t request_id, const Bytes& object_key, const std::string& operation,
                   BodyWriter&& write_body);

struct Reply {
  uint32_t request_id = 0;
  uint32_t status = 0;  // 0 no exception, 1 user, 2 system exception, ...
  std::string exception_id;          // for status 2
  std::optional<int16_t> result;     // for status 0: a leading short
};

// Connects to 127.0.0.1:`port`, sends `message`, then, if `half_close`,
// shuts down the sending side. Reads one GIOP reply: nothing if the ORB
// closed the connection or sent something other than a Reply within
// `timeout_ms`. `source`: the local address to connect from (another
// loopback address such as 127.0.0.2), empty for the system's choice.
std::optional<Reply> SendAndReceive(int port, const Bytes& message, bool half_close = false,
                                    int timeout_ms = 5000, const std::string& source = "");

// A TCP connection to 127.0.0.1:`port` from `source` (empty: any); the
// socket, or -1 when it cannot be made.
int ConnectLoopback(int port, const std::string& source = "");

// The whole GIOP messages at the start of `stream`, split by their headers'
// sizes; a torn last message is left out.
std::vector<Bytes> SplitGiopMessages(const Bytes& stream);

// A TCP relay on a free loopback port to 127.0.0.1:`target`, recording
// every byte clients send through it: the requests of a real client, for
// replaying them later. One client connection at a time.
class GiopCaptureProxy {
 public:
  explicit GiopCaptureProxy(int target);
  ~GiopCaptureProxy();
  GiopCaptureProxy(const GiopCaptureProxy&) = delete;
  GiopCaptureProxy& operator=(const GiopCaptureProxy&) = delete;

  int port() const { return port_; }
  // What clients have sent so far.
  Bytes sent() const;

 private:
  void Run();

  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Bytes sent_;
  std::thread thread_;
};

// Implementation of the template.
void BeginRequest(CdrWriter& writer, uint32_t request_id, const Bytes& object_key,
                  const std::string& operation);
void FinishMessage(CdrWriter& writer);

template <typename BodyWriter>
Bytes BuildRequest(uint32_t request_id, const Bytes& object_key, const std::string& operation,
                   BodyWriter&& write_body) {
  CdrWriter writer;
  BeginRequest(writer, request_id, object_key, operation);
  write_body(writer);
  FinishMessage(writer);
  return writer.bytes();
}

}  // namespace pqtal::testing

#endif  // PQTAL_TESTING_RAW_GIOP_H_
