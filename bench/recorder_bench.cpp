// The recorder's throughput on a site's traffic: a capture file of 200
// concurrent 60-second calls (20,000 RTP packets a second, both directions
// of every call recorded) replayed at full speed.
//   - BM_ReadCaptureOnly: libpcap reading the file and nothing else, the
//     baseline;
//   - BM_RecordAllCalls: the same file through the recorder, every call's
//     extension recorded into its WAV file; "x_realtime" is the audio
//     recorded (call seconds) per second of processor time, the goal being
//     100 or more;
//   - BM_LiveLoopback (as root or with CAP_NET_RAW only): pqtal-sipcall
//     plays the same 200 calls on loopback for a few seconds while the
//     recorder captures live; "dropped" counts packets the capture lost.
// PQTAL_BENCH_CALLS and PQTAL_BENCH_SECONDS change the load.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "components/recorder/capture.h"
#include "components/recorder/call_builder.h"
#include "components/recorder/recorder.h"
#include "components/recorder/test_calls.h"
#include "platform/process/child_process.h"


namespace {

using namespace pqtal::recorder;  // NOLINT
namespace fs = std::filesystem;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

const int kCalls = Setting("PQTAL_BENCH_CALLS", 200);
const int kSeconds = Setting("PQTAL_BENCH_SECONDS", 60);

std::string Extension(int call) { return std::to_string(20000 + call); }

// The capture file, written once per run into a scratch directory.
class World {
 public:
  static World& Get() {
    static World world;
    return world;
  }
  ~World() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& capture() const { return capture_; }
  const std::string& dir() const { return dir_; }
  int64_t packets() const { return packets_; }

 private:
  World() {
    std::string pattern = (fs::temp_directory_path() / "pqrecbench.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    capture_ = dir_ + "/calls.pcap";
    testing::CaptureWriter writer(capture_);
    std::vector<SipParty> agents, others;
    int64_t base = 1700000000LL * 1000000;
    for (int c = 0; c < kCalls; ++c) {
      std::string a = "10.1." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1);
      std::string o = "10.2." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1);
      agents.push_back({Extension(c), MakeEndpoint(a, 5060), MakeEndpoint(a, 40000)});
      others.push_back({"5550000", MakeEndpoint(o, 5060), MakeEndpoint(o, 50000)});
      std::string id = "bench" + std::to_string(c);
      int64_t t = base + c * 100;
      writer.Udp(t, agents[c].signalling, others[c].signalling,
                 SipRequest("INVITE", id, agents[c], "a", others[c], "", 1, true));
      writer.Udp(t + 50, others[c].signalling, agents[c].signalling,
                 SipResponse(200, "INVITE", id, agents[c], "a", others[c], "b", 1, true));
      packets_ += 2;
    }
    // One second of each tone repeats exactly (440 and 1000 cycles).
    std::vector<std::vector<uint8_t>> agent_tone, other_tone;
    for (int i = 0; i < 50; ++i) {
      agent_tone.push_back(ToneRtp(0, 0, 0, 0, 440, int64_t{i} * 160));
      other_tone.push_back(ToneRtp(0, 0, 0, 0, 1000, int64_t{i} * 160));
    }
    auto stamp = [](std::vector<uint8_t> p, int i, uint32_t ssrc) {
      p[2] = static_cast<uint8_t>(i >> 8);
      p[3] = static_cast<uint8_t>(i);
      uint32_t ts = static_cast<uint32_t>(i) * 160;
      for (int k = 0; k < 4; ++k) {
        p[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
        p[8 + k] = static_cast<uint8_t>(ssrc >> (24 - 8 * k));
      }
      return p;
    };
    int per_call = kSeconds * 50;
    for (int i = 0; i < per_call; ++i) {
      for (int c = 0; c < kCalls; ++c) {
        int64_t t = base + 100000 + int64_t{i} * 20000 + c * 50;
        writer.Udp(t, agents[c].media, others[c].media, stamp(agent_tone[i % 50], i, 2 * c));
        writer.Udp(t + 20, others[c].media, agents[c].media,
                   stamp(other_tone[i % 50], i, 2 * c + 1));
        packets_ += 2;
      }
    }
  }
  std::string dir_, capture_;
  int64_t packets_ = 0;
};

void BM_ReadCaptureOnly(benchmark::State& state) {
  World& world = World::Get();
  for (auto _ : state) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* pcap = pcap_open_offline(world.capture().c_str(), error);
    pcap_pkthdr* header;
    const u_char* data;
    int64_t bytes = 0;
    while (pcap_next_ex(pcap, &header, &data) == 1) bytes += header->caplen;
    benchmark::DoNotOptimize(bytes);
    pcap_close(pcap);
  }
  state.counters["packets"] = static_cast<double>(world.packets());
  state.SetItemsProcessed(state.iterations() * world.packets());
}
BENCHMARK(BM_ReadCaptureOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RecordAllCalls(benchmark::State& state) {
  World& world = World::Get();
  for (auto _ : state) {
    std::string out = world.dir() + "/wav";
    fs::remove_all(out);
    fs::create_directory(out);
    Recorder recorder(RecorderSettings{});
    for (int c = 0; c < kCalls; ++c) {
      uint32_t id;
      recorder.Start(Extension(c), out + "/" + Extension(c) + ".wav", &id);
    }
    std::string error;
    auto capture = Capture::OpenFile(world.capture(), &error);
    std::atomic<bool> stop{false};
    capture->Run(recorder, stop, false, &error);
    recorder.StopAll();
    RecorderStats stats = recorder.Stats();
    if (stats.rtp_recorded != static_cast<uint64_t>(kCalls) * kSeconds * 100) {
      state.SkipWithError("not every RTP packet was recorded");
    }
  }
  state.SetItemsProcessed(state.iterations() * world.packets());
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kCalls) * kSeconds * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordAllCalls)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LiveLoopback(benchmark::State& state) {
  std::string error;
  if (!Capture::OpenLive("lo", 1, &error)) {
    state.SkipWithError("live capture on lo needs root or CAP_NET_RAW");
    return;
  }
  int seconds = Setting("PQTAL_BENCH_LIVE_SECONDS", 10);
  World& world = World::Get();
  for (auto _ : state) {
    std::string out = world.dir() + "/live";
    fs::remove_all(out);
    fs::create_directory(out);
    Recorder recorder(RecorderSettings{});
    auto capture = Capture::OpenLive("lo", 64, &error);
    capture->SetFilter("udp", &error);
    for (int c = 0; c < kCalls; ++c) {
      uint32_t id;
      recorder.Start(std::to_string(70000 + c), out + "/" + std::to_string(c) + ".wav", &id);
    }
    std::atomic<bool> stop{false};
    std::thread capturing([&] { capture->Run(recorder, stop, false, &error); });
    std::vector<std::string> args = {PQTAL_SIPCALL_PROGRAM, "--calls", std::to_string(kCalls),
                                     "--extension", "70000", "--seconds",
                                     std::to_string(seconds)};
    pqtal::platform::ChildProcess(args).Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    capturing.join();
    state.counters["dropped"] = static_cast<double>(capture->Dropped());
    state.counters["rtp_recorded"] = static_cast<double>(recorder.Stats().rtp_recorded);
    state.counters["rtp_sent"] = static_cast<double>(kCalls) * seconds * 100;
    recorder.StopAll();
  }
}
BENCHMARK(BM_LiveLoopback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
