// Recording: one audio file being written, two channels (1: the agent,
// 2: the other party), 8 kHz, 16-bit PCM WAV through libsndfile.
//
// Placement: sample 0 of the file is the first audio packet after the
// start. Each channel follows one RTP stream at a time; a packet lands at
// the stream's first position plus its timestamp distance from the stream's
// first packet, so lost packets leave silence of their length, reordered
// packets land in place and duplicates overwrite themselves. A new SSRC, or
// a timestamp more than a second away from where the capture clock puts
// the packet, starts a new stream at the capture-clock position (never
// before the end of what that channel already holds).
//
// Audio is kept in memory for the jitter window (packets arriving later
// than that are dropped), then written; the WAV header is brought up to
// date after every second of audio written, so a recorder killed mid-call
// leaves a file that is readable up to about the last second written.
//
// Not thread-safe: the recorder calls it under its own lock.

#ifndef PQTAL_COMPONENTS_RECORDER_RECORDING_H_
#define PQTAL_COMPONENTS_RECORDER_RECORDING_H_

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/recorder/packet.h"

namespace pqtal::recorder {

inline constexpr int kSampleRate = 8000;

class Recording {
 public:
  // Creates `path` (it must not exist yet; mode 0640) and writes an empty
  // WAV. On failure returns null, `*error` says why, and no file is left.
  static std::unique_ptr<Recording> Create(const std::string& path, uint32_t id,
                                           const std::string& extension, int jitter_ms,
                                           std::string* error);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  enum Channel { kAgent = 0, kOther = 1 };

  // Adds the audio of one RTP packet (payload type 0 or 8) heard at
  // capture time `capture_us` (microseconds) to `channel`.
  void AddAudio(Channel channel, const RtpPacket& packet, int64_t capture_us);

  // Writes what is left, completes the header and closes the file. False
  // when any write failed. Called once; the destructor finishes too.
  bool Finish();

  uint32_t id() const { return id_; }
  const std::string& extension() const { return extension_; }
  const std::string& path() const { return path_; }
  int64_t frames() const { return end_; }
  int64_t late_packets() const { return late_packets_; }
  bool failed() const { return failed_; }

 private:
  struct Stream {
    bool active = false;
    uint32_t ssrc = 0;
    uint32_t first_timestamp = 0;
    int64_t first_position = 0;
    int64_t end = 0;  // end of what this channel holds
  };

  Recording(int fd, SNDFILE* file, std::string path, uint32_t id, std::string extension,
            int jitter_ms);
  void FlushTo(int64_t target);
  void Write(const int16_t* frames, int64_t count);

  int fd_;
  SNDFILE* file_;
  std::string path_;
  uint32_t id_;
  std::string extension_;
  int64_t window_;  // frames kept in memory behind the newest
  int64_t block_;   // frames written at a time
  bool started_ = false;
  int64_t first_us_ = 0;
  Stream streams_[2];
  std::vector<int16_t> ring_;  // interleaved frames, a power of two long
  int64_t mask_;
  int64_t flushed_ = 0;  // frames written to the file
  int64_t end_ = 0;      // end of all audio held
  int64_t since_header_ = 0;
  int64_t late_packets_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_RECORDING_H_
