// pqtal-recorder: records the calls of extensions from the network (a live
// interface, typically a mirror port) or from a capture file, on request of
// the recording client library over its control protocol.
//
// Runs in the foreground; as a systemd service use Type=simple. SIGTERM or
// SIGINT end it: every running recording is completed first. Messages go to
// stderr (the journal, under systemd).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "components/recorder/capture.h"
#include "components/recorder/control_server.h"
#include "components/recorder/program_settings.h"
#include "components/recorder/result_codes.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

bool WritePortFile(const std::string& path, uint16_t port) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pqtal::recorder;  // NOLINT
  ProgramSettings settings;
  bool help = false;
  std::string error;
  if (!ParseProgramSettings(argc, argv, &settings, &help, &error)) {
    std::fprintf(stderr, "pqtal-recorder: %s\n%s", error.c_str(), ProgramUsage());
    return 2;
  }
  if (help) {
    std::fputs(ProgramUsage(), stdout);
    return 0;
  }

  std::unique_ptr<Capture> capture =
      settings.read_file.empty() ? Capture::OpenLive(settings.interface, settings.buffer_mb, &error)
                                 : Capture::OpenFile(settings.read_file, &error);
  if (!capture) {
    std::fprintf(stderr, "pqtal-recorder: cannot capture from %s: %s\n",
                 settings.read_file.empty() ? settings.interface.c_str()
                                            : settings.read_file.c_str(),
                 error.c_str());
    return 1;
  }
  if (!settings.filter.empty() && !capture->SetFilter(settings.filter, &error)) {
    std::fprintf(stderr, "pqtal-recorder: bad filter \"%s\": %s\n", settings.filter.c_str(),
                 error.c_str());
    return 2;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Recorder recorder(settings.recorder);
  std::unique_ptr<ControlServer> control = ControlServer::Start(settings.listen, recorder, &error);
  if (!control) {
    std::fprintf(stderr, "pqtal-recorder: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "pqtal-recorder: control port %u, capturing from %s\n", control->port(),
               settings.read_file.empty() ? settings.interface.c_str()
                                          : settings.read_file.c_str());
  for (const auto& [extension, file] : settings.records) {
    uint32_t id = 0;
    int code = recorder.Start(extension, file, &id);
    if (code != kOk) {
      std::fprintf(stderr, "pqtal-recorder: cannot record %s into %s: %d %s\n", extension.c_str(),
                   file.c_str(), code, ResultText(code));
      return 1;
    }
    std::fprintf(stderr, "pqtal-recorder: recording %u: %s into %s\n", id, extension.c_str(),
                 file.c_str());
  }
  if (!settings.port_file.empty() && !WritePortFile(settings.port_file, control->port())) {
    std::fprintf(stderr, "pqtal-recorder: cannot write %s\n", settings.port_file.c_str());
    return 1;
  }

  auto started = std::chrono::steady_clock::now();
  clock_t cpu_started = std::clock();
  int64_t packets = capture->Run(recorder, g_stop, settings.realtime, &error);
  if (packets < 0) std::fprintf(stderr, "pqtal-recorder: capture failed: %s\n", error.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double cpu = static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
  RecorderStats stats = recorder.Stats();
  std::fprintf(stderr,
               "pqtal-recorder: %lld packets in %.2f s (%.2f s processor), %llu SIP messages, "
               "%llu RTP packets recorded, %lld dropped by the capture\n",
               static_cast<long long>(packets), seconds, cpu,
               static_cast<unsigned long long>(stats.sip_messages),
               static_cast<unsigned long long>(stats.rtp_recorded),
               static_cast<long long>(capture->Dropped()));
  while (settings.keep_running && !g_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  control.reset();
  recorder.StopAll();
  return packets < 0 ? 1 : 0;
}
