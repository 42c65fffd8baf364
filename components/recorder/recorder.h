// Recorder: follows SIP calls and RTP in captured packets and writes the
// audio of the extensions it is asked to record.
//
// A recording is asked for by extension: Start(extension, file) opens the
// file at once and from then on takes the G.711 audio (payload types 0 and
// 8; comfort noise, DTMF events and other payloads are skipped) of every
// call in which the extension is a party (the user part of its From, To or
// Contact), the agent on channel 1 and the other party on channel 2, until
// Stop. An RTP packet belongs to a call when its destination (or, failing
// that, its source) is an address the call's SDP announced. Extensions in
// the static phone map are matched by the phone's IP address instead, for
// sites whose SIP the recorder cannot see.
//
// A second Start for an extension that is being recorded finishes the first
// recording and starts the new one.
//
// Thread-safety: every public method may be called from any thread; one
// lock serialises them.

#ifndef PQTAL_COMPONENTS_RECORDER_RECORDER_H_
#define PQTAL_COMPONENTS_RECORDER_RECORDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/recorder/packet.h"
#include "components/recorder/recording.h"
#include "components/recorder/sip.h"
#include "platform/thread_annotations.h"

namespace pqtal::recorder {

struct RecorderSettings {
  // extension -> the phone's IP address
  std::map<std::string, IpAddress> phones;
  // When set, audio files must lie in this directory or below it.
  std::string audio_root;
  // 0: no limit.
  size_t max_recordings = 0;
  // How long audio is held for late and reordered packets.
  int jitter_ms = 1000;
};

struct RecorderStats {
  uint64_t packets = 0;
  uint64_t sip_messages = 0;
  uint64_t sip_rejected = 0;
  uint64_t rtp_recorded = 0;
  size_t calls = 0;
  size_t recordings = 0;
};

struct RecordingStatus {
  uint32_t id = 0;
  std::string extension;
  std::string path;
  int64_t frames = 0;
  bool failed = false;
};

class Recorder {
 public:
  explicit Recorder(RecorderSettings settings);
  ~Recorder();

  // One captured frame of link type `link_type` (libpcap's numbers).
  void HandleFrame(int link_type, const uint8_t* frame, size_t captured, int64_t capture_us);
  void HandleDatagram(const UdpDatagram& datagram, int64_t capture_us);

  // Starts recording `extension` into `path` (absolute). 0 and the ID, or a
  // negative code of result_codes.h (-10: the file cannot be created).
  int Start(const std::string& extension, const std::string& path, uint32_t* id);
  // Stops a recording and completes its file: 0, -5 unknown ID, -8 the
  // file could not be written completely.
  int Stop(uint32_t id);
  void StopAll();

  std::vector<RecordingStatus> Recordings() const;
  RecorderStats Stats() const;

 private:
  void HandleRtp(const UdpDatagram& datagram, int64_t capture_us) PQTAL_REQUIRES(mu_);
  Recording* RecordingFor(Call& call, int party) PQTAL_REQUIRES(mu_);
  Recording* RecordingOf(const std::string& extension) PQTAL_REQUIRES(mu_);
  int CheckPath(const std::string& path) const;
  int StopLocked(uint32_t id) PQTAL_REQUIRES(mu_);

  const RecorderSettings settings_;
  std::unordered_map<IpAddress, std::string, AddressHash> phone_extensions_;
  std::string audio_root_real_;

  mutable pqtal::Mutex mu_;
  SipTracker tracker_ PQTAL_GUARDED_BY(mu_);
  std::map<uint32_t, std::unique_ptr<Recording>> recordings_ PQTAL_GUARDED_BY(mu_);
  std::unordered_map<std::string, Recording*> by_extension_ PQTAL_GUARDED_BY(mu_);
  uint64_t generation_ PQTAL_GUARDED_BY(mu_) = 1;
  uint32_t next_id_ PQTAL_GUARDED_BY(mu_);
  int64_t last_expiry_us_ PQTAL_GUARDED_BY(mu_) = 0;
  RecorderStats stats_ PQTAL_GUARDED_BY(mu_);
};

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_RECORDER_H_
