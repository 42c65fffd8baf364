#include "components/recorder/test_calls.h"

#include <sndfile.h>

#include <cmath>
#include <stdexcept>

#include "components/recorder/g711.h"

namespace pqtal::recorder::testing {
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

std::vector<uint8_t> UdpFrame(const Endpoint& source, const Endpoint& destination,
                              const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(14 + 20 + 8 + payload.size(), 0);
  for (int i = 0; i < 6; ++i) {
    frame[i] = 0x02;
    frame[6 + i] = 0x04;
  }
  Put16(frame, 12, 0x0800);
  uint8_t* ip = frame.data() + 14;
  ip[0] = 0x45;
  Put16(frame, 14 + 2, static_cast<uint16_t>(20 + 8 + payload.size()));
  ip[8] = 64;
  ip[9] = 17;
  std::copy(source.address.begin() + 12, source.address.end(), ip + 12);
  std::copy(destination.address.begin() + 12, destination.address.end(), ip + 16);
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  Put16(frame, 14 + 10, static_cast<uint16_t>(~sum));
  Put16(frame, 34, source.port);
  Put16(frame, 36, destination.port);
  Put16(frame, 38, static_cast<uint16_t>(8 + payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + 42);
  return frame;
}

CaptureWriter::CaptureWriter(const std::string& path) {
  dead_ = pcap_open_dead(DLT_EN10MB, 65535);
  dumper_ = pcap_dump_open(dead_, path.c_str());
  if (dumper_ == nullptr) throw std::runtime_error("cannot write " + path);
}

CaptureWriter::~CaptureWriter() { Close(); }

void CaptureWriter::Close() {
  if (dumper_ != nullptr) pcap_dump_close(dumper_);
  if (dead_ != nullptr) pcap_close(dead_);
  dumper_ = nullptr;
  dead_ = nullptr;
}

void CaptureWriter::Frame(int64_t capture_us, const std::vector<uint8_t>& frame) {
  pcap_pkthdr header{};
  header.ts.tv_sec = static_cast<time_t>(capture_us / 1000000);
  header.ts.tv_usec = static_cast<suseconds_t>(capture_us % 1000000);
  header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
}

void CaptureWriter::Udp(int64_t capture_us, const Endpoint& source, const Endpoint& destination,
                        const std::vector<uint8_t>& payload) {
  Frame(capture_us, UdpFrame(source, destination, payload));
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
  std::vector<uint8_t> packet(12);
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>(payload_type | (marker ? 0x80 : 0));
  Put16(packet, 2, sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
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

Wav ReadWav(const std::string& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return wav;
  wav.channels = info.channels;
  wav.rate = info.samplerate;
  wav.frames = info.frames;
  wav.samples.resize(static_cast<size_t>(info.frames * info.channels));
  wav.ok = sf_readf_short(file, wav.samples.data(), info.frames) == info.frames;
  sf_close(file);
  return wav;
}

double TonePower(const Wav& wav, int channel, int64_t from, int64_t to, double frequency) {
  double coefficient = 2 * std::cos(2 * M_PI * frequency / wav.rate);
  double s1 = 0, s2 = 0;
  for (int64_t i = from; i < to && i < wav.frames; ++i) {
    double s0 = wav.samples[static_cast<size_t>(i * wav.channels + channel)] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double n = static_cast<double>(to - from);
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

double Rms(const Wav& wav, int channel, int64_t from, int64_t to) {
  double sum = 0;
  int64_t n = 0;
  for (int64_t i = from; i < to && i < wav.frames; ++i, ++n) {
    double v = wav.samples[static_cast<size_t>(i * wav.channels + channel)];
    sum += v * v;
  }
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

}  // namespace pqtal::recorder::testing
