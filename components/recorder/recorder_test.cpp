// The recorder on captured calls: capture files built here with libpcap,
// read back with libpcap, WAV files checked with libsndfile.

#include "components/recorder/recorder.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "testing/log_test_util.h"
#include "components/recorder/result_codes.h"
#include "components/recorder/test_calls.h"

namespace pqtal::recorder {
namespace {

using namespace testing;  // NOLINT
namespace fs = std::filesystem;

constexpr int64_t kBase = 1700000000LL * 1000000;  // capture clock origin
constexpr int64_t kMs = 1000;
constexpr int kPackets = 150;  // 3 s of audio each way
constexpr int64_t kMediaStart = 100 * kMs;
constexpr double kAgentTone = 440, kOtherTone = 1000;

using BvkStd::testing::ScratchDir;

struct Scenario {
  std::string name;
  uint8_t payload_type = 0;
  bool inbound = false;       // the other party calls the agent
  int drop_from = -1;         // agent packets [drop_from, drop_from + 10) are lost
  bool reorder = false;       // agent packets 40..59 arrive in swapped pairs
  bool duplicate = false;     // agent packets 40..59 arrive twice
  bool ssrc_change = false;   // from packet 75 on the agent's stream has a new SSRC
  bool timestamp_jump = false;  // from packet 75 on the agent's timestamps jump ahead
  bool reinvite = false;      // at packet 75 the agent re-INVITEs to new ports
  bool events = false;        // agent packets 80..89 are DTMF events and comfort noise
  int start_after = -1;       // start recording after this agent packet (-1: before the call)
};

struct CallParties {
  SipParty agent, other;
  std::string call_id;
  double agent_tone = kAgentTone, other_tone = kOtherTone;
  uint32_t agent_ssrc = 0x1111, other_ssrc = 0x2222;
};

CallParties DefaultParties(const std::string& extension = "2001", int index = 0) {
  CallParties p;
  std::string a = "10.0.0." + std::to_string(10 + index);
  std::string o = "10.0.1." + std::to_string(10 + index);
  p.agent = {extension, MakeEndpoint(a, 5060), MakeEndpoint(a, 40000)};
  p.other = {"5551234", MakeEndpoint(o, 5060), MakeEndpoint(o, 50000)};
  p.call_id = "call" + extension;
  p.agent_ssrc += static_cast<uint32_t>(index);
  p.other_ssrc += static_cast<uint32_t>(index);
  return p;
}

// Writes one call of `s` into `capture` (packets sorted by time by the
// caller's reader: they are written in time order here).
void WriteCall(CaptureWriter& capture, const Scenario& s, CallParties p, int64_t offset = 0) {
  std::vector<std::pair<int64_t, std::function<void()>>> events;
  auto at = [&](int64_t us, Endpoint src, Endpoint dst, std::vector<uint8_t> payload) {
    events.emplace_back(kBase + offset + us, [&capture, us, src, dst, payload, offset] {
      capture.Udp(kBase + offset + us, src, dst, payload);
    });
  };
  const SipParty& caller = s.inbound ? p.other : p.agent;
  const SipParty& callee = s.inbound ? p.agent : p.other;
  uint8_t pt = s.payload_type;
  at(0, caller.signalling, callee.signalling,
     SipRequest("INVITE", p.call_id, caller, "ct", callee, "", 1, true, pt));
  at(10 * kMs, callee.signalling, caller.signalling,
     SipResponse(180, "INVITE", p.call_id, caller, "ct", callee, "ee", 1, false));
  at(50 * kMs, callee.signalling, caller.signalling,
     SipResponse(200, "INVITE", p.call_id, caller, "ct", callee, "ee", 1, true, pt));
  at(60 * kMs, caller.signalling, callee.signalling,
     SipRequest("ACK", p.call_id, caller, "ct", callee, "ee", 1, false));

  SipParty agent2 = p.agent, other2 = p.other;
  agent2.media.port = 40002;
  other2.media.port = 50002;
  if (s.reinvite) {
    // The agent offers a new port; the other party answers with one.
    std::string agent_tag = s.inbound ? "ee" : "ct", other_tag = s.inbound ? "ct" : "ee";
    int64_t t = kMediaStart + 75 * 20 * kMs - 15 * kMs;
    at(t, p.agent.signalling, p.other.signalling,
       SipRequest("INVITE", p.call_id, agent2, agent_tag, other2, other_tag, 2, true, pt));
    at(t + 5 * kMs, p.other.signalling, p.agent.signalling,
       SipResponse(200, "INVITE", p.call_id, agent2, agent_tag, other2, other_tag, 2, true, pt));
  }

  std::vector<int> order(kPackets);
  for (int i = 0; i < kPackets; ++i) order[i] = i;
  if (s.reorder) {
    for (int i = 40; i < 60; i += 2) std::swap(order[i], order[i + 1]);
  }
  for (int slot = 0; slot < kPackets; ++slot) {
    int i = order[slot];
    int64_t t = kMediaStart + slot * 20 * kMs;
    bool moved = s.reinvite && slot >= 75;
    Endpoint agent_dst = moved ? other2.media : p.other.media;
    Endpoint other_dst = moved ? agent2.media : p.agent.media;
    Endpoint agent_src = moved ? agent2.media : p.agent.media;
    Endpoint other_src = moved ? other2.media : p.other.media;
    uint32_t ssrc = p.agent_ssrc;
    uint32_t ts = 1000 + static_cast<uint32_t>(i) * 160;
    if (s.ssrc_change && i >= 75) {
      ssrc = 0x7777;
      ts = 0x90000000u + static_cast<uint32_t>(i) * 160;
    }
    if (s.timestamp_jump && i >= 75) ts += 800000;
    bool lost = s.drop_from >= 0 && i >= s.drop_from && i < s.drop_from + 10;
    if (!lost) {
      std::vector<uint8_t> rtp;
      if (s.events && i >= 80 && i < 90) {
        rtp = i % 2 == 0 ? RtpBytes(101, static_cast<uint16_t>(i), ts, ssrc, {1, 0x0a, 0, 160})
                         : RtpBytes(13, static_cast<uint16_t>(i), ts, ssrc, {0x40});
      } else {
        rtp = ToneRtp(pt, static_cast<uint16_t>(i), ts, ssrc, p.agent_tone, int64_t{i} * 160);
      }
      at(t + 1 * kMs, agent_src, agent_dst, rtp);
      if (s.duplicate && i >= 40 && i < 60) at(t + 2 * kMs, agent_src, agent_dst, rtp);
    }
    int j = slot;
    at(t + 5 * kMs, other_src, other_dst,
       ToneRtp(pt, static_cast<uint16_t>(j), 5000 + static_cast<uint32_t>(j) * 160, p.other_ssrc,
               p.other_tone, int64_t{j} * 160));
  }
  at(kMediaStart + kPackets * 20 * kMs + 50 * kMs, p.agent.signalling, p.other.signalling,
     SipRequest("BYE", p.call_id, p.agent, s.inbound ? "ee" : "ct", p.other,
                s.inbound ? "ct" : "ee", 3, false));
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& e : events) e.second();
}

// Reads a capture file through libpcap into the recorder; `before` runs
// ahead of each packet with its capture time.
void Replay(const std::string& path, Recorder& recorder,
            const std::function<void(int64_t)>& before = nullptr) {
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* pcap = pcap_open_offline(path.c_str(), error);
  ASSERT_NE(pcap, nullptr) << error;
  pcap_pkthdr* header;
  const u_char* data;
  while (pcap_next_ex(pcap, &header, &data) == 1) {
    int64_t us = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
    if (before) before(us);
    recorder.HandleFrame(pcap_datalink(pcap), data, header->caplen, us);
  }
  pcap_close(pcap);
}

// Checks a channel block by block: tone `f` against tone `g`, or silence.
void ExpectBlocks(const Wav& wav, int channel, int64_t first_frame, int from_block, int to_block,
                  double f, double g, bool silent, const std::string& what) {
  for (int b = from_block; b < to_block; ++b) {
    int64_t from = first_frame + int64_t{b} * 160 + 20, to = from + 120;
    if (to > wav.frames) break;
    if (silent) {
      EXPECT_EQ(Rms(wav, channel, from, to), 0.0) << what << " block " << b;
    } else {
      double rms = Rms(wav, channel, from, to);
      EXPECT_GT(rms, 1000.0) << what << " block " << b;
      EXPECT_GT(TonePower(wav, channel, from, to, f), 20 * TonePower(wav, channel, from, to, g))
          << what << " block " << b;
    }
  }
}

class RecorderCaseTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(RecorderCaseTest, RecordsTheCallIntoTwoChannels) {
  const Scenario& s = GetParam();
  ScratchDir dir;
  {
    CaptureWriter capture(dir / "call.pcap");
    WriteCall(capture, s, DefaultParties());
  }
  Recorder recorder(RecorderSettings{});
  uint32_t id = 0;
  std::string wav_path = dir / "call.wav";
  if (s.start_after < 0) {
    ASSERT_EQ(recorder.Start("2001", wav_path, &id), kOk);
  }
  int64_t start_us = kBase + kMediaStart + int64_t{s.start_after} * 20 * kMs + 10 * kMs;
  Replay(dir / "call.pcap", recorder, [&](int64_t us) {
    if (s.start_after >= 0 && id == 0 && us >= start_us) {
      ASSERT_EQ(recorder.Start("2001", wav_path, &id), kOk);
    }
  });
  ASSERT_EQ(recorder.Stop(id), kOk);

  Wav wav = ReadWav(wav_path);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 8000);
  int first = s.start_after + 1;  // first agent packet recorded
  int64_t expected = int64_t{kPackets - first} * 160 + 32;  // the other side ends 4 ms later
  EXPECT_NEAR(wav.frames, expected, 160) << "length off by more than 20 ms";

  // Block b of the file is agent packet first + b; the other side's packets
  // land 4 ms (32 frames) later.
  int blocks = kPackets - first;
  auto agent_silent = [&](int packet) {
    return (s.drop_from >= 0 && packet >= s.drop_from && packet < s.drop_from + 10) ||
           (s.events && packet >= 80 && packet < 90);
  };
  for (int b = 0; b < blocks; ++b) {
    ExpectBlocks(wav, 0, 0, b, b + 1, kAgentTone, kOtherTone, agent_silent(first + b),
                 s.name + " agent");
  }
  ExpectBlocks(wav, 1, 32, 0, blocks - 1, kOtherTone, kAgentTone, false, s.name + " other");
}

std::string CaseName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderCaseTest,
    ::testing::Values(
        Scenario{"Ulaw"},
        Scenario{"Alaw", 8},
        Scenario{"InboundCall", 0, true},
        Scenario{"Loss", 0, false, 50},
        Scenario{"Reordering", 0, false, -1, true},
        Scenario{"Duplicates", 0, false, -1, false, true},
        Scenario{"SsrcChange", 0, false, -1, false, false, true},
        Scenario{"TimestampJump", 0, false, -1, false, false, false, true},
        Scenario{"ReinviteToNewPorts", 0, false, -1, false, false, false, false, true},
        Scenario{"InboundReinviteAlaw", 8, true, -1, false, false, false, false, true},
        Scenario{"DtmfAndComfortNoiseSkipped", 0, false, -1, false, false, false, false, false,
                 true},
        Scenario{"StartAfterMediaBegins", 0, false, -1, false, false, false, false, false, false,
                 60},
        Scenario{"LossAfterLateStart", 8, true, 100, false, false, false, false, false, false,
                 30}),
    CaseName);

TEST(RecorderTest, TwoAgentsAtOnceGoToSeparateFiles) {
  ScratchDir dir;
  CallParties a = DefaultParties("2001", 0), b = DefaultParties("2002", 1);
  b.agent_tone = 600;
  b.other_tone = 1500;
  {
    // Both calls in one capture, interleaved in time.
    CaptureWriter first(dir / "a.pcap");
    WriteCall(first, Scenario{"a"}, a);
    first.Close();
    CaptureWriter second(dir / "b.pcap");
    WriteCall(second, Scenario{"b", 0, true}, b, 3 * kMs);
  }
  // Merge the two files by time.
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> frames;
  for (const char* name : {"a.pcap", "b.pcap"}) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* pcap = pcap_open_offline((dir / name).c_str(), error);
    ASSERT_NE(pcap, nullptr);
    pcap_pkthdr* h;
    const u_char* d;
    while (pcap_next_ex(pcap, &h, &d) == 1) {
      frames.emplace_back(int64_t{h->ts.tv_sec} * 1000000 + h->ts.tv_usec,
                          std::vector<uint8_t>(d, d + h->caplen));
    }
    pcap_close(pcap);
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  {
    CaptureWriter both(dir / "both.pcap");
    for (const auto& [us, frame] : frames) both.Frame(us, frame);
  }

  Recorder recorder(RecorderSettings{});
  uint32_t id_a = 0, id_b = 0;
  ASSERT_EQ(recorder.Start("2001", dir / "a.wav", &id_a), kOk);
  ASSERT_EQ(recorder.Start("2002", dir / "b.wav", &id_b), kOk);
  EXPECT_NE(id_a, id_b);
  Replay(dir / "both.pcap", recorder);
  EXPECT_EQ(recorder.Recordings().size(), 2u);
  ASSERT_EQ(recorder.Stop(id_a), kOk);
  ASSERT_EQ(recorder.Stop(id_b), kOk);
  EXPECT_EQ(recorder.Stop(id_b), kUnknownRecording);

  Wav wa = ReadWav(dir / "a.wav"), wb = ReadWav(dir / "b.wav");
  ASSERT_TRUE(wa.ok && wb.ok);
  EXPECT_NEAR(wa.frames, kPackets * 160 + 32, 160);
  EXPECT_NEAR(wb.frames, kPackets * 160 + 32, 160);
  ExpectBlocks(wa, 0, 0, 0, kPackets, 440, 600, false, "a agent");
  ExpectBlocks(wa, 1, 32, 0, kPackets - 1, 1000, 1500, false, "a other");
  ExpectBlocks(wb, 0, 0, 0, kPackets, 600, 440, false, "b agent");
  ExpectBlocks(wb, 1, 32, 0, kPackets - 1, 1500, 1000, false, "b other");
}

// Hands one datagram to the recorder, `us` after the capture clock origin.
void Feed(Recorder& recorder, int64_t us, const Endpoint& src, const Endpoint& dst,
          const std::vector<uint8_t>& payload) {
  recorder.HandleDatagram(UdpDatagram{src, dst, payload.data(), payload.size()}, kBase + us);
}

// The agent's INVITE and the other party's answer `status` with SDP.
void SetUpCall(Recorder& recorder, const CallParties& p, int status) {
  Feed(recorder, 0, p.agent.signalling, p.other.signalling,
       SipRequest("INVITE", p.call_id, p.agent, "ct", p.other, "", 1, true));
  Feed(recorder, 50 * kMs, p.other.signalling, p.agent.signalling,
       SipResponse(status, "INVITE", p.call_id, p.agent, "ct", p.other, "ee", 1, true));
}

TEST(RecorderTest, MediaKeepsACallKnownForARecordingStartedLater) {
  // Early media (183 with SDP, never answered: a long queue announcement)
  // for 400 s with nothing recorded: the RTP alone keeps the call known, so
  // a recording started then still finds it.
  ScratchDir dir;
  CallParties p = DefaultParties();
  Recorder recorder(RecorderSettings{});
  auto feed = [&](int64_t us, const Endpoint& src, const Endpoint& dst,
                  const std::vector<uint8_t>& payload) { Feed(recorder, us, src, dst, payload); };
  SetUpCall(recorder, p, 183);
  const int packets = 402 * 50;
  uint32_t id = 0;
  for (int i = 0; i < packets; ++i) {
    if (i == 400 * 50) {
      ASSERT_EQ(recorder.Start("2001", dir / "late.wav", &id), kOk);
    }
    int64_t t = kMediaStart + int64_t{i} * 20 * kMs;
    uint32_t ts = static_cast<uint32_t>(i) * 160;
    feed(t, p.agent.media, p.other.media, ToneRtp(0, static_cast<uint16_t>(i), ts, 1, 440, i * 160LL));
    feed(t + kMs, p.other.media, p.agent.media,
         ToneRtp(0, static_cast<uint16_t>(i), ts, 2, 1000, i * 160LL));
  }
  ASSERT_EQ(recorder.Stop(id), kOk);
  Wav wav = ReadWav(dir / "late.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_NEAR(wav.frames, 2 * 8000, 160);
  ExpectBlocks(wav, 0, 0, 0, 99, 440, 1000, false, "agent");
  ExpectBlocks(wav, 1, 8, 0, 99, 1000, 440, false, "other");
}

TEST(RecorderTest, ACaptureClockJumpDoesNotFillTheFileWithSilence) {
  // A damaged capture file whose clock jumps two hours ahead mid-call.
  ScratchDir dir;
  CallParties p = DefaultParties();
  Recorder recorder(RecorderSettings{});
  uint32_t id = 0;
  ASSERT_EQ(recorder.Start("2001", dir / "jump.wav", &id), kOk);
  auto feed = [&](int64_t us, const Endpoint& src, const Endpoint& dst,
                  const std::vector<uint8_t>& payload) { Feed(recorder, us, src, dst, payload); };
  SetUpCall(recorder, p, 200);
  for (int i = 0; i < 100; ++i) {
    int64_t t = kMediaStart + int64_t{i} * 20 * kMs + (i >= 50 ? 7200LL * 1000000 : 0);
    uint32_t ts = static_cast<uint32_t>(i) * 160;
    feed(t, p.agent.media, p.other.media, ToneRtp(0, static_cast<uint16_t>(i), ts, 1, 440, i * 160LL));
  }
  ASSERT_EQ(recorder.Stop(id), kOk);
  Wav wav = ReadWav(dir / "jump.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_NEAR(wav.frames, 100 * 160, 160);
  ExpectBlocks(wav, 0, 0, 0, 100, 440, 1000, false, "agent");
}

TEST(RecorderTest, StaticPhoneMapRecordsWithoutSip) {
  ScratchDir dir;
  Endpoint phone = MakeEndpoint("10.9.0.5", 30000), gateway = MakeEndpoint("10.9.0.1", 31000);
  {
    CaptureWriter capture(dir / "nosip.pcap");
    for (int i = 0; i < 100; ++i) {
      int64_t t = kBase + i * 20 * kMs;
      capture.Udp(t, phone, gateway,
                  ToneRtp(0, static_cast<uint16_t>(i), i * 160u, 1, 440, i * 160));
      capture.Udp(t + 2 * kMs, gateway, phone,
                  ToneRtp(0, static_cast<uint16_t>(i), i * 160u, 2, 1000, i * 160));
    }
  }
  RecorderSettings settings;
  ASSERT_TRUE(ParseIpAddress("10.9.0.5", &settings.phones["3001"]));
  Recorder recorder(settings);
  uint32_t id = 0;
  ASSERT_EQ(recorder.Start("3001", dir / "p.wav", &id), kOk);
  Replay(dir / "nosip.pcap", recorder);
  ASSERT_EQ(recorder.Stop(id), kOk);
  Wav wav = ReadWav(dir / "p.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_NEAR(wav.frames, 100 * 160 + 16, 160);
  ExpectBlocks(wav, 0, 0, 0, 100, 440, 1000, false, "phone");
  ExpectBlocks(wav, 1, 16, 0, 99, 1000, 440, false, "gateway");
}

TEST(RecorderTest, FileIsReadableWhileTheRecordingRuns) {
  // What a recorder killed mid-call leaves: the header is brought up to
  // date as audio is written, so the file reads without a stop.
  ScratchDir dir;
  {
    CaptureWriter capture(dir / "call.pcap");
    WriteCall(capture, Scenario{"live"}, DefaultParties());
  }
  Recorder recorder(RecorderSettings{});
  uint32_t id = 0;
  ASSERT_EQ(recorder.Start("2001", dir / "open.wav", &id), kOk);
  Replay(dir / "call.pcap", recorder);
  Wav wav = ReadWav(dir / "open.wav");
  ASSERT_TRUE(wav.ok);
  EXPECT_GE(wav.frames, 8000) << "at least a second must be readable";
  ExpectBlocks(wav, 0, 0, 0, static_cast<int>(wav.frames / 160), 440, 1000, false, "agent");
  EXPECT_EQ(recorder.Stop(id), kOk);
  EXPECT_NEAR(ReadWav(dir / "open.wav").frames, kPackets * 160 + 32, 160);
}

TEST(RecorderTest, StartRefusesFilesItCannotOrMustNotCreate) {
  ScratchDir dir;
  Recorder recorder(RecorderSettings{});
  uint32_t id = 0;
  EXPECT_EQ(recorder.Start("2001", dir / "missing/x.wav", &id), kFileNotCreated);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(recorder.Start("2001", "relative.wav", &id), kBadArgument);
  EXPECT_EQ(recorder.Start("", dir / "x.wav", &id), kBadArgument);
  EXPECT_EQ(recorder.Start("20 01", dir / "x.wav", &id), kBadArgument);
  EXPECT_EQ(recorder.Stop(12345), kUnknownRecording);

  // An existing file is never overwritten, nor followed through a link.
  { std::FILE* f = std::fopen((dir / "old.wav").c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  EXPECT_EQ(recorder.Start("2001", dir / "old.wav", &id), kFileNotCreated);
  EXPECT_EQ(fs::file_size(dir / "old.wav"), 4u);
  fs::create_symlink(dir / "target.wav", dir / "link.wav");
  EXPECT_EQ(recorder.Start("2001", dir / "link.wav", &id), kFileNotCreated);
  EXPECT_FALSE(fs::exists(dir / "target.wav"));

  // A read-only directory. Root writes anywhere, so as root the check runs
  // in a child that has given up root.
  fs::create_directory(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0555);
  std::string target = dir / "ro/x.wav";
  if (::geteuid() != 0) {
    EXPECT_EQ(recorder.Start("2001", target, &id), kFileNotCreated);
  } else {
    ::chmod(dir.path().c_str(), 0755);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      Recorder unprivileged{RecorderSettings{}};
      uint32_t child_id = 0;
      ::_exit(-unprivileged.Start("2001", target, &child_id));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(RecorderTest, AudioRootConfinesTargetFilesAndALimitCapsRecordings) {
  ScratchDir dir;
  fs::create_directories(dir / "audio/sub");
  fs::create_directories(dir / "elsewhere");
  RecorderSettings settings;
  settings.audio_root = dir / "audio";
  settings.max_recordings = 2;
  Recorder recorder(settings);
  uint32_t id1 = 0, id2 = 0, id3 = 0;
  EXPECT_EQ(recorder.Start("1", dir / "elsewhere/x.wav", &id1), kOutsideAudioRoot);
  EXPECT_EQ(recorder.Start("1", dir / "audio/sub/../../elsewhere/x.wav", &id1), kOutsideAudioRoot);
  EXPECT_EQ(recorder.Start("1", dir / "audio/nothere/x.wav", &id1), kFileNotCreated);
  EXPECT_FALSE(fs::exists(dir / "elsewhere/x.wav"));
  ASSERT_EQ(recorder.Start("1", dir / "audio/a.wav", &id1), kOk);
  ASSERT_EQ(recorder.Start("2", dir / "audio/sub/b.wav", &id2), kOk);
  EXPECT_EQ(recorder.Start("3", dir / "audio/c.wav", &id3), kTooManyRecordings);
  EXPECT_FALSE(fs::exists(dir / "audio/c.wav"));
  // A new start for a recorded extension replaces its recording.
  ASSERT_EQ(recorder.Start("1", dir / "audio/a2.wav", &id3), kOk);
  EXPECT_EQ(recorder.Stop(id1), kUnknownRecording);
  EXPECT_TRUE(ReadWav(dir / "audio/a.wav").ok);
  EXPECT_EQ(recorder.Recordings().size(), 2u);
  recorder.StopAll();
  EXPECT_TRUE(recorder.Recordings().empty());
  EXPECT_TRUE(ReadWav(dir / "audio/a2.wav").ok);
}

}  // namespace
}  // namespace pqtal::recorder
