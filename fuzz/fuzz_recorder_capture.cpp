// Captured traffic of any shape never crashes the recorder: the input is a
// series of records, each either a whole link-layer frame or a UDP payload
// between a few endpoints that a call set up at the start announces, so
// that malformed SIP, SDP and RTP all reach the code that follows calls and
// writes audio.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/recorder/recorder.h"

using namespace pqtal::recorder;  // NOLINT

namespace {

Endpoint At(const char* address, uint16_t port) {
  Endpoint e;
  ParseIpAddress(address, &e.address);
  e.port = port;
  return e;
}

const Endpoint kEndpoints[] = {
    At("10.0.0.1", 5060), At("10.0.0.2", 5060),  At("10.0.0.1", 40000),
    At("10.0.0.2", 50000), At("10.0.0.1", 40002), At("::1", 5060),
};

const char kInvite[] =
    "INVITE sip:5551234@10.0.0.2 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
    "From: <sip:2001@10.0.0.1>;tag=a\r\n"
    "To: <sip:5551234@10.0.0.2>\r\n"
    "Call-ID: fuzz@test\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:2001@10.0.0.1>\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 91\r\n\r\n"
    "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 0 8\r\n";

std::string ScratchFile() {
  static std::string directory = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/pqrecfuzz.XXXXXX";
    return std::string(::mkdtemp(pattern.data()));
  }();
  return directory + "/rec.wav";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file = ScratchFile();
  ::unlink(file.c_str());
  RecorderSettings settings;
  ParseIpAddress("10.0.0.9", &settings.phones["3001"]);
  settings.jitter_ms = 100;
  Recorder recorder(settings);
  uint32_t id = 0;
  recorder.Start("2001", file, &id);

  int64_t now = 1700000000LL * 1000000;
  UdpDatagram invite{kEndpoints[0], kEndpoints[1], reinterpret_cast<const uint8_t*>(kInvite),
                     sizeof kInvite - 1};
  recorder.HandleDatagram(invite, now);

  // Record: kind (1 byte), length (2 bytes), time step (1 byte), bytes.
  size_t at = 0;
  while (at + 4 <= size) {
    uint8_t kind = data[at];
    size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
    now += int64_t{data[at + 3]} * 1000;
    at += 4;
    if (length > size - at) length = size - at;
    const uint8_t* bytes = data + at;
    at += length;
    if (kind & 0x80) {
      static const int kLinks[] = {kLinkEthernet, kLinkRaw, kLinkLinuxSll, kLinkLinuxSll2,
                                   kLinkNull, kLinkIpv6};
      recorder.HandleFrame(kLinks[kind % 6], bytes, length, now);
    } else {
      size_t count = sizeof kEndpoints / sizeof kEndpoints[0];
      UdpDatagram d{kEndpoints[kind % count], kEndpoints[(kind >> 3) % count], bytes, length};
      recorder.HandleDatagram(d, now);
    }
  }
  recorder.Stop(id);
  ::unlink(file.c_str());
  return 0;
}
