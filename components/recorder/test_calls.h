// Test support: captured calls made from scratch (SIP messages, G.711 RTP
// with a tone per side, Ethernet/IPv4/UDP frames written with libpcap's
// pcap_dump), a look at the WAV files the recorder writes, and a client of
// the recorder's control protocol.

#ifndef PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_
#define PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_

#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/recorder/call_builder.h"
#include "components/recorder/packet.h"

namespace pqtal::recorder::testing {

using recorder::MakeEndpoint;
using recorder::RtpBytes;
using recorder::SipParty;
using recorder::SipRequest;
using recorder::SipResponse;
using recorder::ToneRtp;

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

// A line-oriented TCP client of the control protocol on loopback.
class ControlClient {
 public:
  explicit ControlClient(uint16_t port);
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;
  bool connected() const { return connected_; }
  // Sends `text` as it stands (a test failure when it cannot).
  void Send(const std::string& text);
  // The next line, or "<closed>" (also after five seconds without one).
  std::string Line();
  // Sends `request` and a line feed; the first line of the answer.
  std::string Ask(const std::string& request);

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

}  // namespace pqtal::recorder::testing

#endif  // PQTAL_COMPONENTS_RECORDER_TEST_CALLS_H_
