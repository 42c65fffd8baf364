// Decoding of captured frames down to UDP datagrams, and of RTP headers.
//
// Link layers: Ethernet (with 802.1Q/802.1ad tags), Linux cooked capture
// v1 and v2, raw IP, BSD loopback. Network layers: IPv4 (fragments are
// skipped: no reassembly) and IPv6 (hop-by-hop, routing and destination
// option headers are skipped over; fragments are skipped). Every length is
// checked against the captured length; a malformed frame is simply not a
// datagram.

#ifndef PQTAL_COMPONENTS_RECORDER_PACKET_H_
#define PQTAL_COMPONENTS_RECORDER_PACKET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pqtal::recorder {

// An IP address; IPv4 addresses are held in their IPv4-mapped IPv6 form.
using IpAddress = std::array<uint8_t, 16>;

struct Endpoint {
  IpAddress address{};
  uint16_t port = 0;
  bool operator==(const Endpoint& other) const {
    return port == other.port && address == other.address;
  }
};

struct EndpointHash {
  size_t operator()(const Endpoint& e) const noexcept;
};
struct AddressHash {
  size_t operator()(const IpAddress& a) const noexcept;
};

// Parses a textual IPv4 or IPv6 address.
bool ParseIpAddress(std::string_view text, IpAddress* out);
std::string IpAddressText(const IpAddress& address);
std::string EndpointText(const Endpoint& endpoint);

struct UdpDatagram {
  Endpoint source;
  Endpoint destination;
  const uint8_t* payload = nullptr;
  size_t size = 0;
};

// Link-layer types as libpcap's pcap_datalink reports them.
enum LinkType : int {
  kLinkNull = 0,
  kLinkEthernet = 1,
  kLinkRaw = 12,
  kLinkRawAlt = 101,
  kLinkLoop = 108,
  kLinkLinuxSll = 113,
  kLinkIpv4 = 228,
  kLinkIpv6 = 229,
  kLinkLinuxSll2 = 276,
};

// Decodes a captured frame. False when it is not a whole UDP datagram over
// IPv4/IPv6 in a link layer listed above.
bool DecodeUdp(int link_type, const uint8_t* frame, size_t captured, UdpDatagram* out);

struct RtpPacket {
  uint8_t payload_type = 0;
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  size_t size = 0;
};

// Parses an RTP version 2 header (CSRC list, header extension and padding
// are honoured). False for anything else.
bool ParseRtp(const uint8_t* data, size_t size, RtpPacket* out);

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_PACKET_H_
