// Packet sources through libpcap: a capture file (pcap or pcapng) or a
// live interface, feeding a Recorder.

#ifndef PQTAL_COMPONENTS_RECORDER_CAPTURE_H_
#define PQTAL_COMPONENTS_RECORDER_CAPTURE_H_

#include <pcap/pcap.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "components/recorder/recorder.h"

namespace pqtal::recorder {

class Capture {
 public:
  // Opens a capture file.
  static std::unique_ptr<Capture> OpenFile(const std::string& path, std::string* error);
  // Opens a live interface ("lo", "eth0", "any") with a capture buffer of
  // `buffer_mb` megabytes. Packets are handed over in batches, at the
  // latest every 100 ms: per-packet wake-ups (immediate mode) lost packets
  // at 20,000 packets a second on a loaded machine, batches did not.
  static std::unique_ptr<Capture> OpenLive(const std::string& interface, int buffer_mb,
                                           std::string* error);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Applies a BPF filter ("udp" by default in the program).
  bool SetFilter(const std::string& filter, std::string* error);

  // Feeds packets to `recorder` until the file ends, `stop` is set, or an
  // error. With `realtime` a file is replayed at the pace it was captured.
  // Returns the number of packets read, or -1 after an error.
  int64_t Run(Recorder& recorder, const std::atomic<bool>& stop, bool realtime,
              std::string* error);

  // Packets the kernel dropped (live capture), -1 if unknown.
  int64_t Dropped() const;

 private:
  explicit Capture(pcap_t* handle, bool live) : handle_(handle), live_(live) {}
  pcap_t* handle_;
  bool live_;
};

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_CAPTURE_H_
