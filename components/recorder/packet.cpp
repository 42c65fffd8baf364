#include "components/recorder/packet.h"

#include <arpa/inet.h>

#include <cstring>

namespace pqtal::recorder {
namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void MapV4(const uint8_t* v4, IpAddress* out) {
  out->fill(0);
  (*out)[10] = 0xff;
  (*out)[11] = 0xff;
  std::memcpy(out->data() + 12, v4, 4);
}

bool DecodeUdpHeader(const uint8_t* p, size_t size, UdpDatagram* out) {
  if (size < 8) return false;
  size_t length = Be16(p + 4);
  if (length < 8 || length > size) return false;
  out->source.port = Be16(p);
  out->destination.port = Be16(p + 2);
  out->payload = p + 8;
  out->size = length - 8;
  return true;
}

bool DecodeIpv4(const uint8_t* p, size_t size, UdpDatagram* out) {
  if (size < 20 || (p[0] >> 4) != 4) return false;
  size_t header = static_cast<size_t>(p[0] & 0x0f) * 4;
  size_t total = Be16(p + 2);
  if (header < 20 || total < header || total > size) return false;
  uint16_t fragment = Be16(p + 6);
  if ((fragment & 0x3fff) != 0) return false;  // more fragments, or an offset
  if (p[9] != 17) return false;
  MapV4(p + 12, &out->source.address);
  MapV4(p + 16, &out->destination.address);
  return DecodeUdpHeader(p + header, total - header, out);
}

bool DecodeIpv6(const uint8_t* p, size_t size, UdpDatagram* out) {
  if (size < 40 || (p[0] >> 4) != 6) return false;
  size_t payload = Be16(p + 4);
  if (40 + payload > size) return false;
  std::memcpy(out->source.address.data(), p + 8, 16);
  std::memcpy(out->destination.address.data(), p + 24, 16);
  uint8_t next = p[6];
  const uint8_t* q = p + 40;
  size_t left = payload;
  for (int hops = 0; hops < 8; ++hops) {
    if (next == 17) return DecodeUdpHeader(q, left, out);
    if (next != 0 && next != 43 && next != 60) return false;
    if (left < 8) return false;
    size_t length = (static_cast<size_t>(q[1]) + 1) * 8;
    if (length > left) return false;
    next = q[0];
    q += length;
    left -= length;
  }
  return false;
}

bool DecodeIp(uint16_t ether_type, const uint8_t* p, size_t size, UdpDatagram* out) {
  if (ether_type == 0x0800) return DecodeIpv4(p, size, out);
  if (ether_type == 0x86dd) return DecodeIpv6(p, size, out);
  return false;
}

bool DecodeByVersion(const uint8_t* p, size_t size, UdpDatagram* out) {
  if (size < 1) return false;
  if ((p[0] >> 4) == 4) return DecodeIpv4(p, size, out);
  if ((p[0] >> 4) == 6) return DecodeIpv6(p, size, out);
  return false;
}

}  // namespace

size_t EndpointHash::operator()(const Endpoint& e) const noexcept {
  uint64_t a, b;
  std::memcpy(&a, e.address.data(), 8);
  std::memcpy(&b, e.address.data() + 8, 8);
  uint64_t h = (a * 0x9e3779b97f4a7c15ULL) ^ (b + 0x632be59bd9b4e019ULL + e.port);
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  return static_cast<size_t>(h ^ (h >> 32));
}

size_t AddressHash::operator()(const IpAddress& address) const noexcept {
  Endpoint e;
  e.address = address;
  return EndpointHash()(e);
}

bool ParseIpAddress(std::string_view text, IpAddress* out) {
  std::string s(text);
  uint8_t v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    MapV4(v4, out);
    return true;
  }
  return inet_pton(AF_INET6, s.c_str(), out->data()) == 1;
}

std::string IpAddressText(const IpAddress& address) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char text[INET6_ADDRSTRLEN] = "";
  if (std::memcmp(address.data(), kMapped, 12) == 0) {
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
  }
  return text;
}

std::string EndpointText(const Endpoint& endpoint) {
  std::string address = IpAddressText(endpoint.address);
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port);
}

bool DecodeUdp(int link_type, const uint8_t* p, size_t size, UdpDatagram* out) {
  switch (link_type) {
    case kLinkEthernet: {
      if (size < 14) return false;
      uint16_t type = Be16(p + 12);
      size_t offset = 14;
      for (int tags = 0; tags < 2 && (type == 0x8100 || type == 0x88a8); ++tags) {
        if (size < offset + 4) return false;
        type = Be16(p + offset + 2);
        offset += 4;
      }
      return DecodeIp(type, p + offset, size - offset, out);
    }
    case kLinkLinuxSll:
      if (size < 16) return false;
      return DecodeIp(Be16(p + 14), p + 16, size - 16, out);
    case kLinkLinuxSll2:
      if (size < 20) return false;
      return DecodeIp(Be16(p), p + 20, size - 20, out);
    case kLinkRaw:
    case kLinkRawAlt:
      return DecodeByVersion(p, size, out);
    case kLinkIpv4:
      return DecodeIpv4(p, size, out);
    case kLinkIpv6:
      return DecodeIpv6(p, size, out);
    case kLinkNull:
    case kLinkLoop:
      if (size < 4) return false;
      return DecodeByVersion(p + 4, size - 4, out);
    default:
      return false;
  }
}

bool ParseRtp(const uint8_t* p, size_t size, RtpPacket* out) {
  if (size < 12 || (p[0] >> 6) != 2) return false;
  size_t header = 12 + static_cast<size_t>(p[0] & 0x0f) * 4;
  if (size < header) return false;
  if (p[0] & 0x10) {
    if (size < header + 4) return false;
    size_t words = Be16(p + header + 2);
    header += 4 + words * 4;
    if (size < header) return false;
  }
  size_t end = size;
  if (p[0] & 0x20) {
    size_t padding = p[size - 1];
    if (padding == 0 || padding > end - header) return false;
    end -= padding;
  }
  out->marker = (p[1] & 0x80) != 0;
  out->payload_type = p[1] & 0x7f;
  out->sequence = Be16(p + 2);
  out->timestamp = Be32(p + 4);
  out->ssrc = Be32(p + 8);
  out->payload = p + header;
  out->size = end - header;
  return true;
}

}  // namespace pqtal::recorder
