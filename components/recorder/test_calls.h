// Test support: captured calls made from scratch (SIP messages, G.711 RTP
// with a tone per side, Ethernet/IPv4/UDP frames written with libpcap's
// pcap_dump) and a look at the WAV files the recorder writes.

#ifndef PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_
#define PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_

#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/recorder/packet.h"

namespace pqtal::recorder::testing {

Endpoint MakeEndpoint(const std::string& address, uint16_t port);

// An Ethernet frame carrying one IPv4 UDP datagram.
std::vector<uint8_t> UdpFrame(const Endpoint& source, const Endpoint& destination,
                              const std::vector<uint8_t>& payload);

// Writes frames into a pcap file (Ethernet link type).
class CaptureWriter {
 public:
  explicit CaptureWriter(const std::string& path);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;
  void Frame(int64_t capture_us, const std::vector<uint8_t>& frame);
  void Udp(int64_t capture_us, const Endpoint& source, const Endpoint& destination,
           const std::vector<uint8_t>& payload);
  void Close();

 private:
  pcap_t* dead_ = nullptr;
  pcap_dumper_t* dumper_ = nullptr;
};

struct SipParty {
  std::string user;
  Endpoint signalling;  // where its SIP comes from
  Endpoint media;       // its RTP address (the SDP)
};

// A SIP message with CRLF line ends and the right Content-Length; an SDP
// body for `media` when `with_sdp`.
std::vector<uint8_t> SipRequest(const std::string& method, const std::string& call_id,
                                const SipParty& from, const std::string& from_tag,
                                const SipParty& to, const std::string& to_tag, int cseq,
                                bool with_sdp, uint8_t payload_type = 0);
std::vector<uint8_t> SipResponse(int status, const std::string& method,
                                 const std::string& call_id, const SipParty& from,
                                 const std::string& from_tag, const SipParty& to,
                                 const std::string& to_tag, int cseq, bool with_sdp,
                                 uint8_t payload_type = 0);

// An RTP packet of 20 ms (160 samples) of a sine tone whose phase follows
// the sample index `sample` (so a stream is one continuous tone).
std::vector<uint8_t> ToneRtp(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                             uint32_t ssrc, double frequency, int64_t sample,
                             bool marker = false);
// Raw RTP with a given payload.
std::vector<uint8_t> RtpBytes(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                              uint32_t ssrc, const std::vector<uint8_t>& payload,
                              bool marker = false);

struct Wav {
  bool ok = false;
  int channels = 0;
  int rate = 0;
  int64_t frames = 0;
  std::vector<int16_t> samples;  // interleaved
};
Wav ReadWav(const std::string& path);

// Goertzel power of `frequency` in channel `channel` over [from, to) frames.
double TonePower(const Wav& wav, int channel, int64_t from, int64_t to, double frequency);
// Root mean square of a channel over [from, to).
double Rms(const Wav& wav, int channel, int64_t from, int64_t to);

}  // namespace pqtal::recorder::testing

#endif  // PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_
