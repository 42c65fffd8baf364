#include "components/recorder/recorder.h"

#include <limits.h>
#include <stdlib.h>

#include <random>

#include "components/recorder/g711.h"
#include "components/recorder/result_codes.h"

namespace pqtal::recorder {
namespace {

constexpr int64_t kExpiryInterval = 10LL * 1000000;

bool ValidExtension(const std::string& extension) {
  if (extension.empty() || extension.size() > 64) return false;
  for (unsigned char c : extension) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

// The real path of a directory; empty when it does not resolve.
std::string RealDirectory(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::string();
  return buffer;
}

}  // namespace

Recorder::Recorder(RecorderSettings settings) : settings_(std::move(settings)) {
  for (const auto& [extension, address] : settings_.phones) phone_extensions_[address] = extension;
  if (!settings_.audio_root.empty()) audio_root_real_ = RealDirectory(settings_.audio_root);
  // IDs go to the server's database: start each run somewhere else so that
  // an ID from before a restart does not name a new recording.
  std::random_device random;
  next_id_ = random();
}

Recorder::~Recorder() { StopAll(); }

void Recorder::HandleFrame(int link_type, const uint8_t* frame, size_t captured,
                           int64_t capture_us) {
  UdpDatagram datagram;
  if (!DecodeUdp(link_type, frame, captured, &datagram)) {
    pqtal::MutexLock lock(mu_);
    ++stats_.packets;
    return;
  }
  HandleDatagram(datagram, capture_us);
}

void Recorder::HandleDatagram(const UdpDatagram& datagram, int64_t capture_us) {
  SipInfo sip;
  bool is_sip = LooksLikeSip(datagram.payload, datagram.size);
  bool parsed = is_sip && ParseSip(datagram.payload, datagram.size, &sip);  // outside the lock
  pqtal::MutexLock lock(mu_);
  ++stats_.packets;
  if (capture_us - last_expiry_us_ > kExpiryInterval) {
    tracker_.Expire(capture_us);
    last_expiry_us_ = capture_us;
  }
  if (is_sip) {
    if (parsed) {
      ++stats_.sip_messages;
      tracker_.Handle(sip, capture_us);
    } else {
      ++stats_.sip_rejected;
    }
    return;
  }
  HandleRtp(datagram, capture_us);
}

void Recorder::HandleRtp(const UdpDatagram& datagram, int64_t capture_us) {
  // The speaker is the party that did not announce the destination, or
  // the party that announced the source (symmetric RTP). Media keeps its
  // call alive whether or not anything is being recorded.
  SipTracker::Route route = tracker_.Find(datagram.destination);
  int speaker = 1 - route.party;
  if (route.call == nullptr) {
    route = tracker_.Find(datagram.source);
    speaker = route.party;
  }
  if (route.call != nullptr) route.call->last_activity_us = capture_us;
  if (recordings_.empty()) return;
  RtpPacket rtp;
  if (!ParseRtp(datagram.payload, datagram.size, &rtp)) return;
  if (rtp.payload_type != kPayloadPcmu && rtp.payload_type != kPayloadPcma) return;

  if (route.call != nullptr) {
    Call& call = *route.call;
    for (int agent = 0; agent < 2; ++agent) {
      Recording* recording = RecordingFor(call, agent);
      if (recording == nullptr) continue;
      recording->AddAudio(speaker == agent ? Recording::kAgent : Recording::kOther, rtp,
                          capture_us);
      ++stats_.rtp_recorded;
    }
    return;
  }
  if (phone_extensions_.empty()) return;
  auto source = phone_extensions_.find(datagram.source.address);
  if (source != phone_extensions_.end()) {
    if (Recording* recording = RecordingOf(source->second)) {
      recording->AddAudio(Recording::kAgent, rtp, capture_us);
      ++stats_.rtp_recorded;
    }
  }
  auto destination = phone_extensions_.find(datagram.destination.address);
  if (destination != phone_extensions_.end()) {
    if (Recording* recording = RecordingOf(destination->second)) {
      recording->AddAudio(Recording::kOther, rtp, capture_us);
      ++stats_.rtp_recorded;
    }
  }
}

Recording* Recorder::RecordingOf(const std::string& extension) {
  auto it = by_extension_.find(extension);
  return it != by_extension_.end() ? it->second : nullptr;
}

Recording* Recorder::RecordingFor(Call& call, int party) {
  if (call.generation != generation_) {
    for (int p = 0; p < 2; ++p) {
      call.recording[p] = nullptr;
      for (const std::string& user : call.party[p].users) {
        if (Recording* recording = RecordingOf(user)) {
          call.recording[p] = recording;
          break;
        }
      }
    }
    call.generation = generation_;
  }
  return call.recording[party];
}

int Recorder::CheckPath(const std::string& path) const {
  if (path.empty() || path[0] != '/' || path.back() == '/') return kBadArgument;
  size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name == "." || name == "..") return kBadArgument;
  if (settings_.audio_root.empty()) return kOk;
  std::string directory = RealDirectory(slash == 0 ? "/" : path.substr(0, slash));
  if (directory.empty()) return kFileNotCreated;  // missing directory
  if (audio_root_real_.empty()) return kOutsideAudioRoot;
  if (directory == audio_root_real_) return kOk;
  std::string prefix = audio_root_real_ == "/" ? "/" : audio_root_real_ + "/";
  return directory.compare(0, prefix.size(), prefix) == 0 ? kOk : kOutsideAudioRoot;
}

int Recorder::Start(const std::string& extension, const std::string& path, uint32_t* id) {
  if (!ValidExtension(extension)) return kBadArgument;
  if (int check = CheckPath(path); check != kOk) return check;
  pqtal::MutexLock lock(mu_);
  Recording* previous = RecordingOf(extension);
  if (previous == nullptr && settings_.max_recordings != 0 &&
      recordings_.size() >= settings_.max_recordings) {
    return kTooManyRecordings;
  }
  uint32_t new_id;
  do {
    new_id = next_id_++;
  } while (new_id == 0 || new_id == UINT32_MAX || recordings_.count(new_id) != 0);
  std::string error;
  std::unique_ptr<Recording> recording =
      Recording::Create(path, new_id, extension, settings_.jitter_ms, &error);
  if (!recording) return kFileNotCreated;
  if (previous != nullptr) StopLocked(previous->id());
  by_extension_[extension] = recording.get();
  recordings_[new_id] = std::move(recording);
  ++generation_;
  *id = new_id;
  return kOk;
}

int Recorder::StopLocked(uint32_t id) {
  auto it = recordings_.find(id);
  if (it == recordings_.end()) return kUnknownRecording;
  std::unique_ptr<Recording> recording = std::move(it->second);
  recordings_.erase(it);
  auto by = by_extension_.find(recording->extension());
  if (by != by_extension_.end() && by->second == recording.get()) by_extension_.erase(by);
  ++generation_;
  return recording->Finish() ? kOk : kWriteFailed;
}

int Recorder::Stop(uint32_t id) {
  pqtal::MutexLock lock(mu_);
  return StopLocked(id);
}

void Recorder::StopAll() {
  pqtal::MutexLock lock(mu_);
  while (!recordings_.empty()) StopLocked(recordings_.begin()->first);
}

std::vector<RecordingStatus> Recorder::Recordings() const {
  pqtal::MutexLock lock(mu_);
  std::vector<RecordingStatus> list;
  for (const auto& [id, recording] : recordings_) {
    list.push_back(RecordingStatus{id, recording->extension(), recording->path(),
                                   recording->frames(), recording->failed()});
  }
  return list;
}

RecorderStats Recorder::Stats() const {
  pqtal::MutexLock lock(mu_);
  RecorderStats stats = stats_;
  stats.calls = tracker_.calls();
  stats.recordings = recordings_.size();
  return stats;
}

}  // namespace pqtal::recorder
