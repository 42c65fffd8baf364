// For tests: GIOP 1.0 messages built byte by byte and sent on a plain TCP
// socket, to put requests in front of the ORB that no conforming client
// would send.

#ifndef PQTAL_TESTING_RAW_GIOP_H_
#define PQTAL_TESTING_RAW_GIOP_H_

#include <cstdint>
#include <optional>
#include <string>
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
// `timeout_ms`.
std::optional<Reply> SendAndReceive(int port, const Bytes& message, bool half_close = false,
                                    int timeout_ms = 5000);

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
