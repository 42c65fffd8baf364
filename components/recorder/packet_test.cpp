#include "components/recorder/packet.h"

#include <gtest/gtest.h>

#include "components/recorder/g711.h"
#include "components/recorder/test_calls.h"

namespace pqtal::recorder {
namespace {

using testing::MakeEndpoint;
using testing::RtpBytes;
using testing::UdpFrame;

TEST(PacketTest, DecodesEthernetIpv4UdpAndRejectsDamagedFrames) {
  Endpoint a = MakeEndpoint("10.1.2.3", 5060), b = MakeEndpoint("192.168.0.9", 40000);
  std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  std::vector<uint8_t> frame = UdpFrame(a, b, payload);
  UdpDatagram d;
  ASSERT_TRUE(DecodeUdp(kLinkEthernet, frame.data(), frame.size(), &d));
  EXPECT_EQ(d.source, a);
  EXPECT_EQ(d.destination, b);
  EXPECT_EQ(std::vector<uint8_t>(d.payload, d.payload + d.size), payload);
  EXPECT_EQ(EndpointText(d.source), "10.1.2.3:5060");

  // Raw IP is the same datagram without the Ethernet header.
  ASSERT_TRUE(DecodeUdp(kLinkRaw, frame.data() + 14, frame.size() - 14, &d));
  EXPECT_EQ(d.destination, b);

  // Truncated at every length: never a datagram, never a read past the end.
  for (size_t n = 0; n < frame.size(); ++n) {
    std::vector<uint8_t> cut(frame.begin(), frame.begin() + static_cast<long>(n));
    EXPECT_FALSE(DecodeUdp(kLinkEthernet, cut.data(), cut.size(), &d)) << n;
  }
  // A fragment is skipped; so is another protocol and an unknown link type.
  std::vector<uint8_t> fragment = frame;
  fragment[14 + 6] = 0x20;  // more fragments
  EXPECT_FALSE(DecodeUdp(kLinkEthernet, fragment.data(), fragment.size(), &d));
  std::vector<uint8_t> tcp = frame;
  tcp[14 + 9] = 6;
  EXPECT_FALSE(DecodeUdp(kLinkEthernet, tcp.data(), tcp.size(), &d));
  EXPECT_FALSE(DecodeUdp(9999, frame.data(), frame.size(), &d));
}

TEST(PacketTest, ParsesRtpHeadersWithCsrcExtensionAndPadding) {
  std::vector<uint8_t> packet = RtpBytes(8, 7, 1234, 0xdeadbeef, {9, 9, 9}, true);
  RtpPacket rtp;
  ASSERT_TRUE(ParseRtp(packet.data(), packet.size(), &rtp));
  EXPECT_EQ(rtp.payload_type, 8);
  EXPECT_TRUE(rtp.marker);
  EXPECT_EQ(rtp.sequence, 7);
  EXPECT_EQ(rtp.timestamp, 1234u);
  EXPECT_EQ(rtp.ssrc, 0xdeadbeefu);
  EXPECT_EQ(rtp.size, 3u);

  // One CSRC, a one-word extension and two bytes of padding.
  const std::vector<uint8_t> full = {
      0x80 | 0x20 | 0x10 | 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,  // header
      0, 0, 0, 1,                                               // CSRC
      0xbe, 0xde, 0, 1, 0, 0, 0, 0,                             // extension
      5, 6, 7, 0, 2};                                           // payload, padding 2
  ASSERT_TRUE(ParseRtp(full.data(), full.size(), &rtp));
  EXPECT_EQ(std::vector<uint8_t>(rtp.payload, rtp.payload + rtp.size),
            (std::vector<uint8_t>{5, 6, 7}));

  std::vector<uint8_t> bad_padding = full;
  bad_padding.back() = 200;
  EXPECT_FALSE(ParseRtp(bad_padding.data(), bad_padding.size(), &rtp));
  std::vector<uint8_t> version1 = packet;
  version1[0] = 0x40;
  EXPECT_FALSE(ParseRtp(version1.data(), version1.size(), &rtp));
  EXPECT_FALSE(ParseRtp(packet.data(), 11, &rtp));
}

TEST(G711Test, EncodeThenDecodeStaysCloseForBothLaws) {
  for (int v = -32768; v <= 32767; v += 7) {
    int16_t s = static_cast<int16_t>(v);
    int tolerance = std::abs(v) / 16 + 16;
    EXPECT_NEAR(DecodeUlaw(EncodeUlaw(s)), v, tolerance + 16) << v;
    EXPECT_NEAR(DecodeAlaw(EncodeAlaw(s)), v, tolerance) << v;
  }
  EXPECT_EQ(DecodeUlaw(0xff), 0);
  EXPECT_EQ(DecodeAlaw(0xd5), 8);
}

}  // namespace
}  // namespace pqtal::recorder
