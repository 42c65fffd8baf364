// pqtal-sipcall: plays SIP calls with G.711 audio on the network, both
// sides from this one process, for a recorder to pick up: INVITE with an
// SDP offer, 180 and 200 with the answer, ACK, 20 ms RTP packets each way
// (a tone, or a WAV file of 8 kHz for the agent's side), then BYE.
//
//   pqtal-sipcall [--extension 2001] [--number 5551234] [--agent 127.0.0.1]
//                 [--other 127.0.0.2] [--seconds 5] [--wav FILE] [--alaw]
//                 [--agent-tone 440] [--other-tone 1000] [--calls N] [--inbound]
//
// --agent and --other are local addresses the two sides send from (on
// loopback any 127.x.y.z). With --calls N, N calls run at once for the
// extensions EXT, EXT+1, ... (a numeric extension).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/recorder/call_builder.h"
#include "components/recorder/g711.h"

using namespace pqtal::recorder;  // NOLINT

namespace {

struct Options {
  std::string extension = "2001";
  std::string number = "5551234";
  std::string agent = "127.0.0.1";
  std::string other = "127.0.0.2";
  double seconds = 5;
  std::string wav;
  bool alaw = false;
  double agent_tone = 440;
  double other_tone = 1000;
  int calls = 1;
  bool inbound = false;
};

// A UDP socket bound to `address` on a free port.
class Socket {
 public:
  explicit Socket(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::fprintf(stderr, "pqtal-sipcall: cannot bind to %s: %s\n", address.c_str(),
                   std::strerror(errno));
      std::exit(1);
    }
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    endpoint_ = MakeEndpoint(address, ntohs(a.sin_port));
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  const Endpoint& endpoint() const { return endpoint_; }
  void SendTo(const Endpoint& to, const std::vector<uint8_t>& data) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    std::memcpy(&a.sin_addr, to.address.data() + 12, 4);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

 private:
  int fd_ = -1;
  Endpoint endpoint_;
};

struct Call {
  Call(const Options& o, const std::string& extension, int index)
      : agent_sip(o.agent), other_sip(o.other), agent_rtp(o.agent), other_rtp(o.other) {
    agent = SipParty{extension, agent_sip.endpoint(), agent_rtp.endpoint()};
    other = SipParty{o.number, other_sip.endpoint(), other_rtp.endpoint()};
    call_id = "pqtal-sipcall-" + std::to_string(::getpid()) + "-" + std::to_string(index);
  }
  Socket agent_sip, other_sip, agent_rtp, other_rtp;
  SipParty agent, other;
  std::string call_id;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--alaw") {
      o->alaw = true;
    } else if (arg == "--inbound") {
      o->inbound = true;
    } else if ((v = value()) == nullptr) {
      return false;
    } else if (arg == "--extension") {
      o->extension = v;
    } else if (arg == "--number") {
      o->number = v;
    } else if (arg == "--agent") {
      o->agent = v;
    } else if (arg == "--other") {
      o->other = v;
    } else if (arg == "--seconds") {
      o->seconds = std::atof(v);
    } else if (arg == "--wav") {
      o->wav = v;
    } else if (arg == "--agent-tone") {
      o->agent_tone = std::atof(v);
    } else if (arg == "--other-tone") {
      o->other_tone = std::atof(v);
    } else if (arg == "--calls") {
      o->calls = std::atoi(v);
    } else {
      return false;
    }
  }
  return o->seconds > 0 && o->calls > 0 && o->calls <= 2000;
}

// The WAV file's first channel; it must be 8 kHz.
bool ReadWav(const std::string& path, std::vector<int16_t>* samples) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "pqtal-sipcall: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  if (info.samplerate != 8000) {
    std::fprintf(stderr, "pqtal-sipcall: %s is not 8 kHz\n", path.c_str());
    sf_close(file);
    return false;
  }
  std::vector<int16_t> frames(static_cast<size_t>(info.frames * info.channels));
  sf_count_t n = sf_readf_short(file, frames.data(), info.frames);
  sf_close(file);
  for (sf_count_t i = 0; i < n; ++i) samples->push_back(frames[static_cast<size_t>(i * info.channels)]);
  return true;
}

void SleepUntil(const timespec& due) {
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
}

timespec After(timespec t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fputs(
        "usage: pqtal-sipcall [--extension 2001] [--number 5551234] [--agent 127.0.0.1]\n"
        "         [--other 127.0.0.2] [--seconds 5] [--wav FILE] [--alaw] [--agent-tone 440]\n"
        "         [--other-tone 1000] [--calls N] [--inbound]\n",
        stderr);
    return 2;
  }
  std::vector<int16_t> wav;
  if (!o.wav.empty()) {
    if (!ReadWav(o.wav, &wav)) return 1;
    if (wav.empty()) return 1;
  }
  uint8_t pt = o.alaw ? kPayloadPcma : kPayloadPcmu;
  std::vector<std::unique_ptr<Call>> calls;
  long first = std::atol(o.extension.c_str());
  for (int i = 0; i < o.calls; ++i) {
    std::string extension = o.calls == 1 ? o.extension : std::to_string(first + i);
    calls.push_back(std::make_unique<Call>(o, extension, i));
  }
  for (auto& c : calls) {
    const SipParty& caller = o.inbound ? c->other : c->agent;
    const SipParty& callee = o.inbound ? c->agent : c->other;
    const Socket& caller_sip = o.inbound ? c->other_sip : c->agent_sip;
    const Socket& callee_sip = o.inbound ? c->agent_sip : c->other_sip;
    caller_sip.SendTo(callee.signalling, SipRequest("INVITE", c->call_id, caller, "a", callee, "", 1, true, pt));
    callee_sip.SendTo(caller.signalling, SipResponse(180, "INVITE", c->call_id, caller, "a", callee, "b", 1, false));
    callee_sip.SendTo(caller.signalling, SipResponse(200, "INVITE", c->call_id, caller, "a", callee, "b", 1, true, pt));
    caller_sip.SendTo(callee.signalling, SipRequest("ACK", c->call_id, caller, "a", callee, "b", 1, false));
  }
  int packets = static_cast<int>(std::lround(
      (wav.empty() ? o.seconds : std::min(o.seconds, static_cast<double>(wav.size()) / 8000)) * 50));
  timespec due;
  ::clock_gettime(CLOCK_MONOTONIC, &due);
  std::vector<int16_t> block(160);
  for (int i = 0; i < packets; ++i) {
    SleepUntil(due);
    due = After(due, 20000000L);
    uint32_t ts = static_cast<uint32_t>(i) * 160;
    for (size_t k = 0; k < calls.size(); ++k) {
      Call& c = *calls[k];
      if (!wav.empty()) {
        for (int s = 0; s < 160; ++s) {
          size_t at = static_cast<size_t>(i) * 160 + static_cast<size_t>(s);
          block[static_cast<size_t>(s)] = at < wav.size() ? wav[at] : 0;
        }
        c.agent_rtp.SendTo(c.other.media, AudioRtp(pt, static_cast<uint16_t>(i), ts,
                                                   0x1000 + static_cast<uint32_t>(k), block.data(), i == 0));
      } else {
        c.agent_rtp.SendTo(c.other.media, ToneRtp(pt, static_cast<uint16_t>(i), ts,
                                                  0x1000 + static_cast<uint32_t>(k), o.agent_tone,
                                                  int64_t{i} * 160, i == 0));
      }
      c.other_rtp.SendTo(c.agent.media, ToneRtp(pt, static_cast<uint16_t>(i), ts,
                                                0x2000 + static_cast<uint32_t>(k), o.other_tone,
                                                int64_t{i} * 160, i == 0));
    }
  }
  for (auto& c : calls) {
    c->agent_sip.SendTo(c->other.signalling,
                        SipRequest("BYE", c->call_id, c->agent, o.inbound ? "b" : "a", c->other,
                                   o.inbound ? "a" : "b", 2, false));
  }
  std::printf("pqtal-sipcall: %d call(s), %d RTP packets each way per call\n", o.calls, packets);
  return 0;
}
