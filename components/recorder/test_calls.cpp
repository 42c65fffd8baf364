#include "components/recorder/test_calls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>


namespace pqtal::recorder::testing {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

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

ControlClient::ControlClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  timeval timeout{5, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

ControlClient::~ControlClient() { ::close(fd_); }

void ControlClient::Send(const std::string& text) {
  ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(text.size()));
}

std::string ControlClient::Line() {
  for (;;) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return "<closed>";
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::string ControlClient::Ask(const std::string& request) {
  Send(request + "\n");
  return Line();
}

}  // namespace pqtal::recorder::testing
