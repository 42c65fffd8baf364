#include "components/recorder/sip.h"

#include <gtest/gtest.h>

#include <string>

namespace pqtal::recorder {
namespace {

std::string Sdp(const std::string& session_c, const std::string& media) {
  return "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=-\r\n" + session_c + "t=0 0\r\n" + media;
}

std::string Message(const std::string& first, const std::string& headers, const std::string& body,
                     const std::string& type = "application/sdp") {
  std::string text = first + "\r\n" + headers;
  if (!body.empty()) text += "Content-Type: " + type + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

const char kHeaders[] =
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\n"
    "From: \"Agent\" <sip:2001@pbx.example>;tag=abc\r\n"
    "To: <sip:5551234@pbx.example>\r\n"
    "Call-ID: xyz@host\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:2001-phone@10.0.0.1:5060>\r\n";

bool Parse(const std::string& text, SipInfo* info) {
  return ParseSip(reinterpret_cast<const uint8_t*>(text.data()), text.size(), info);
}

TEST(SipTest, ReadsTheHeadersAndTheAudioAddressOfAnOffer) {
  struct Case {
    std::string name;
    std::string body;
    std::string type;
    bool has_media;
    std::string address;  // when has_media
    uint16_t port;
  };
  const std::string audio = "m=audio 40000 RTP/AVP 0 8\r\n";
  for (const Case& c : std::vector<Case>{
           {"session c=", Sdp("c=IN IP4 10.0.0.1\r\n", audio), "application/sdp", true,
            "10.0.0.1", 40000},
           {"media c= wins", Sdp("c=IN IP4 10.0.0.1\r\n", "m=audio 41000 RTP/AVP 0\r\nc=IN IP4 10.0.0.7\r\n"),
            "application/sdp", true, "10.0.0.7", 41000},
           {"video first", Sdp("c=IN IP4 10.0.0.1\r\n", "m=video 5000 RTP/AVP 96\r\n" + audio),
            "application/sdp", true, "10.0.0.1", 40000},
           {"IPv6", Sdp("c=IN IP6 2001:db8::5\r\n", audio), "application/sdp", true, "2001:db8::5",
            40000},
           {"refused stream", Sdp("c=IN IP4 10.0.0.1\r\n", "m=audio 0 RTP/AVP 0\r\n"),
            "application/sdp", false, "", 0},
           {"on hold", Sdp("c=IN IP4 0.0.0.0\r\n", audio), "application/sdp", false, "", 0},
           {"no audio", Sdp("c=IN IP4 10.0.0.1\r\n", "m=video 5000 RTP/AVP 96\r\n"),
            "application/sdp", false, "", 0},
           {"not SDP", "hello", "text/plain", false, "", 0},
           {"broken SDP", "v=0\r\nm=audio x\r\n", "application/sdp", false, "", 0},
           {"no body", "", "", false, "", 0},
       }) {
    SipInfo info;
    ASSERT_TRUE(Parse(Message("INVITE sip:5551234@pbx.example SIP/2.0", kHeaders, c.body, c.type),
                      &info))
        << c.name;
    EXPECT_TRUE(info.request) << c.name;
    EXPECT_EQ(info.method, "INVITE") << c.name;
    EXPECT_EQ(info.call_id, "xyz@host") << c.name;
    EXPECT_EQ(info.from_user, "2001") << c.name;
    EXPECT_EQ(info.from_tag, "abc") << c.name;
    EXPECT_EQ(info.to_user, "5551234") << c.name;
    EXPECT_EQ(info.contact_user, "2001-phone") << c.name;
    EXPECT_EQ(info.has_media, c.has_media) << c.name;
    if (c.has_media) {
      EXPECT_EQ(IpAddressText(info.media.address), c.address) << c.name;
      EXPECT_EQ(info.media.port, c.port) << c.name;
    }
  }
}

TEST(SipTest, ResponsesCarryTheirCSeqMethodAndCompactHeadersParse) {
  SipInfo info;
  ASSERT_TRUE(Parse(Message("SIP/2.0 200 OK", kHeaders, ""), &info));
  EXPECT_FALSE(info.request);
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.method, "INVITE");

  const std::string compact =
      "v: SIP/2.0/UDP 10.0.0.2;branch=z9hG4bK2\r\nf: <sip:5551234@x>;tag=q\r\n"
      "t: <sip:2001@x>;tag=abc\r\ni: c2@h\r\nCSeq: 2 BYE\r\n";
  ASSERT_TRUE(Parse(Message("BYE sip:2001@x SIP/2.0", compact, ""), &info));
  EXPECT_EQ(info.method, "BYE");
  EXPECT_EQ(info.call_id, "c2@h");
  EXPECT_EQ(info.from_user, "5551234");
  EXPECT_EQ(info.to_user, "2001");
}

TEST(SipTest, RejectsWhatIsNotAUsableMessage) {
  SipInfo info;
  const std::string no_call_id =
      "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\nFrom: <sip:a@x>;tag=1\r\nTo: <sip:b@x>\r\n"
      "CSeq: 1 INVITE\r\n";
  EXPECT_FALSE(Parse(Message("INVITE sip:b@x SIP/2.0", no_call_id, ""), &info));
  EXPECT_FALSE(Parse("INVITE\r\n\r\n", &info));
  EXPECT_FALSE(Parse(std::string("\x80\x00garbage", 9), &info));
  EXPECT_FALSE(LooksLikeSip(reinterpret_cast<const uint8_t*>("\x80\x08rtp-packet.."), 14));
  EXPECT_TRUE(LooksLikeSip(reinterpret_cast<const uint8_t*>("SIP/2.0 200 OK\r\n"), 16));
}

}  // namespace
}  // namespace pqtal::recorder
