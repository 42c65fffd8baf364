#include "components/recorder/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/recorder/g711.h"

namespace pqtal::recorder {
namespace {

constexpr int64_t kJumpLimit = kSampleRate;  // one second
// The longest silence put into a file at once: a capture clock that jumps
// further (a damaged capture file) does not fill the disk with silence.
constexpr int64_t kMaxGap = 3600LL * kSampleRate;

}  // namespace

std::unique_ptr<Recording> Recording::Create(const std::string& path, uint32_t id,
                                             const std::string& extension, int jitter_ms,
                                             std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    *error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return nullptr;
  }
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    *error = std::string("cannot start the WAV file ") + path + ": " + sf_strerror(nullptr);
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<Recording>(new Recording(fd, file, path, id, extension, jitter_ms));
}

Recording::Recording(int fd, SNDFILE* file, std::string path, uint32_t id,
                     std::string extension, int jitter_ms)
    : fd_(fd),
      file_(file),
      path_(std::move(path)),
      id_(id),
      extension_(std::move(extension)) {
  window_ = std::clamp<int64_t>(jitter_ms, 20, 10000) * kSampleRate / 1000;
  block_ = kSampleRate / 2;
  int64_t capacity = 1;
  while (capacity < window_ + block_ + kSampleRate) capacity <<= 1;
  mask_ = capacity - 1;
  ring_.assign(static_cast<size_t>(capacity) * 2, 0);
}

Recording::~Recording() { Finish(); }

void Recording::AddAudio(Channel channel, const RtpPacket& packet, int64_t capture_us) {
  if (finished_ || packet.size == 0) return;
  if (!started_) {
    started_ = true;
    first_us_ = capture_us;
  }
  Stream& stream = streams_[channel];
  int64_t clock_position = (capture_us - first_us_) * kSampleRate / 1000000;
  int64_t position = 0;
  bool restart = !stream.active || stream.ssrc != packet.ssrc;
  if (!restart) {
    position = stream.first_position +
               static_cast<int32_t>(packet.timestamp - stream.first_timestamp);
    if (position > clock_position + kJumpLimit || position < clock_position - kJumpLimit) {
      restart = true;
    }
  }
  if (restart) {
    stream.active = true;
    stream.ssrc = packet.ssrc;
    stream.first_timestamp = packet.timestamp;
    stream.first_position = std::max(clock_position, stream.end);
    position = stream.first_position;
  }
  if (position > end_ + kMaxGap) {
    stream.first_position = end_;
    stream.first_timestamp = packet.timestamp;
    position = end_;
  }
  int64_t count = static_cast<int64_t>(packet.size);
  const uint8_t* payload = packet.payload;
  int64_t capacity = mask_ + 1;
  if (position + count - flushed_ > capacity) FlushTo(position + count - window_);
  if (position < flushed_) {
    int64_t skip = flushed_ - position;
    ++late_packets_;
    if (skip >= count) return;
    payload += skip;
    count -= skip;
    position = flushed_;
  }
  // Decode into the ring, in at most two runs (the ring wraps).
  int64_t done = 0;
  while (done < count) {
    int64_t slot = (position + done) & mask_;
    int64_t run = std::min(count - done, capacity - slot);
    DecodeG711(packet.payload_type, payload + done, static_cast<size_t>(run),
               ring_.data() + slot * 2 + channel, 2);
    done += run;
  }
  stream.end = std::max(stream.end, position + count);
  end_ = std::max(end_, position + count);
  if (end_ - flushed_ > window_ + block_) FlushTo(end_ - window_);
}

void Recording::FlushTo(int64_t target) {
  int64_t capacity = mask_ + 1;
  while (flushed_ < target) {
    int64_t slot = flushed_ & mask_;
    int64_t run = std::min(target - flushed_, capacity - slot);
    int16_t* frames = ring_.data() + slot * 2;
    Write(frames, run);
    std::fill(frames, frames + run * 2, 0);
    flushed_ += run;
  }
  end_ = std::max(end_, flushed_);
}

void Recording::Write(const int16_t* frames, int64_t count) {
  if (failed_) return;
  if (sf_writef_short(file_, frames, count) != count) {
    failed_ = true;
    return;
  }
  since_header_ += count;
  if (since_header_ >= kSampleRate) {
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    since_header_ = 0;
  }
}

bool Recording::Finish() {
  if (finished_) return !failed_;
  FlushTo(end_);
  finished_ = true;
  if (sf_close(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

}  // namespace pqtal::recorder
