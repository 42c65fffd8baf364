#include "components/recorder/call_builder.h"

#include <cmath>
#include <stdexcept>

#include "components/recorder/g711.h"

namespace pqtal::recorder {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

std::string Address(const Endpoint& e) { return IpAddressText(e.address); }

std::string Sdp(const SipParty& party, uint8_t payload_type) {
  std::string a = Address(party.media);
  std::string pt = std::to_string(payload_type);
  return "v=0\r\no=" + party.user + " 1 1 IN IP4 " + a + "\r\ns=call\r\nc=IN IP4 " + a +
         "\r\nt=0 0\r\nm=audio " + std::to_string(party.media.port) + " RTP/AVP " + pt +
         " 101\r\na=rtpmap:" + pt + (payload_type == 8 ? " PCMA/8000" : " PCMU/8000") +
         "\r\na=rtpmap:101 telephone-event/8000\r\n";
}

std::vector<uint8_t> Message(const std::string& first_line, const std::string& method,
                             const std::string& call_id, const SipParty& from,
                             const std::string& from_tag, const SipParty& to,
                             const std::string& to_tag, int cseq, const SipParty& contact,
                             const std::string& body) {
  std::string text = first_line + "\r\n";
  text += "Via: SIP/2.0/UDP " + Address(from.signalling) + ":" +
          std::to_string(from.signalling.port) + ";branch=z9hG4bK" + call_id +
          std::to_string(cseq) + "\r\n";
  text += "From: <sip:" + from.user + "@" + Address(from.signalling) + ">;tag=" + from_tag + "\r\n";
  text += "To: <sip:" + to.user + "@" + Address(to.signalling) + ">" +
          (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n";
  text += "Call-ID: " + call_id + "@test\r\n";
  text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
  text += "Contact: <sip:" + contact.user + "@" + Address(contact.signalling) + ">\r\n";
  text += "Max-Forwards: 70\r\n";
  if (!body.empty()) text += "Content-Type: application/sdp\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

Endpoint MakeEndpoint(const std::string& address, uint16_t port) {
  Endpoint e;
  if (!ParseIpAddress(address, &e.address)) throw std::runtime_error("bad address " + address);
  e.port = port;
  return e;
}

std::vector<uint8_t> SipRequest(const std::string& method, const std::string& call_id,
                                const SipParty& from, const std::string& from_tag,
                                const SipParty& to, const std::string& to_tag, int cseq,
                                bool with_sdp, uint8_t payload_type) {
  std::string uri = "sip:" + to.user + "@" + Address(to.signalling);
  return Message(method + " " + uri + " SIP/2.0", method, call_id, from, from_tag, to, to_tag,
                 cseq, from, with_sdp ? Sdp(from, payload_type) : std::string());
}

std::vector<uint8_t> SipResponse(int status, const std::string& method,
                                 const std::string& call_id, const SipParty& from,
                                 const std::string& from_tag, const SipParty& to,
                                 const std::string& to_tag, int cseq, bool with_sdp,
                                 uint8_t payload_type) {
  std::string reason = status == 200 ? "OK" : status == 180 ? "Ringing" : "Whatever";
  return Message("SIP/2.0 " + std::to_string(status) + " " + reason, method, call_id, from,
                 from_tag, to, to_tag, cseq, to, with_sdp ? Sdp(to, payload_type) : std::string());
}

std::vector<uint8_t> RtpBytes(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                              uint32_t ssrc, const std::vector<uint8_t>& payload, bool marker) {
  std::vector<uint8_t> packet(12 + payload.size());
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>(payload_type | (marker ? 0x80 : 0));
  Put16(packet, 2, sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  for (size_t i = 0; i < payload.size(); ++i) packet[12 + i] = payload[i];
  return packet;
}

std::vector<uint8_t> AudioRtp(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                              uint32_t ssrc, const int16_t* samples, bool marker) {
  std::vector<uint8_t> payload(160);
  for (int i = 0; i < 160; ++i) {
    payload[i] = payload_type == kPayloadPcma ? EncodeAlaw(samples[i]) : EncodeUlaw(samples[i]);
  }
  return RtpBytes(payload_type, sequence, timestamp, ssrc, payload, marker);
}

std::vector<uint8_t> ToneRtp(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                             uint32_t ssrc, double frequency, int64_t sample, bool marker) {
  std::vector<uint8_t> payload(160);
  for (int i = 0; i < 160; ++i) {
    double v = 8000.0 * std::sin(2 * M_PI * frequency * static_cast<double>(sample + i) / 8000.0);
    int16_t s = static_cast<int16_t>(std::lround(v));
    payload[i] = payload_type == kPayloadPcma ? EncodeAlaw(s) : EncodeUlaw(s);
  }
  return RtpBytes(payload_type, sequence, timestamp, ssrc, payload, marker);
}

}  // namespace pqtal::recorder
