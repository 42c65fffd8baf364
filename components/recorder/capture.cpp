#include "components/recorder/capture.h"

#include <poll.h>

#include <chrono>
#include <thread>

namespace pqtal::recorder {

std::unique_ptr<Capture> Capture::OpenFile(const std::string& path, std::string* error) {
  char text[PCAP_ERRBUF_SIZE] = "";
  pcap_t* handle = pcap_open_offline_with_tstamp_precision(path.c_str(),
                                                           PCAP_TSTAMP_PRECISION_MICRO, text);
  if (handle == nullptr) {
    *error = text;
    return nullptr;
  }
  return std::unique_ptr<Capture>(new Capture(handle, false));
}

std::unique_ptr<Capture> Capture::OpenLive(const std::string& interface, int buffer_mb,
                                           std::string* error) {
  char text[PCAP_ERRBUF_SIZE] = "";
  pcap_t* handle = pcap_create(interface.c_str(), text);
  if (handle == nullptr) {
    *error = text;
    return nullptr;
  }
  pcap_set_snaplen(handle, 65535);
  pcap_set_promisc(handle, 1);
  pcap_set_timeout(handle, 100);
  pcap_set_immediate_mode(handle, 0);
  pcap_set_buffer_size(handle, buffer_mb * 1024 * 1024);
  int status = pcap_activate(handle);
  if (status < 0) {
    *error = std::string(pcap_statustostr(status)) + ": " + pcap_geterr(handle);
    pcap_close(handle);
    return nullptr;
  }
  return std::unique_ptr<Capture>(new Capture(handle, true));
}

Capture::~Capture() { pcap_close(handle_); }

bool Capture::SetFilter(const std::string& filter, std::string* error) {
  bpf_program program{};
  if (pcap_compile(handle_, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    *error = pcap_geterr(handle_);
    return false;
  }
  bool ok = pcap_setfilter(handle_, &program) == 0;
  if (!ok) *error = pcap_geterr(handle_);
  pcap_freecode(&program);
  return ok;
}

int64_t Capture::Run(Recorder& recorder, const std::atomic<bool>& stop, bool realtime,
                     std::string* error) {
  int link_type = pcap_datalink(handle_);
  int64_t count = 0;
  bool paced = realtime && !live_;
  int64_t first_us = 0;
  // A live capture is read without blocking, waiting in poll with a
  // timeout, so that `stop` is seen while the network is quiet.
  int selectable = -1;
  if (live_) {
    char text[PCAP_ERRBUF_SIZE] = "";
    if (pcap_setnonblock(handle_, 1, text) != 0) {
      *error = text;
      return -1;
    }
    selectable = pcap_get_selectable_fd(handle_);
  }
  auto wall_start = std::chrono::steady_clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int status = pcap_next_ex(handle_, &header, &data);
    if (status == 0) {  // nothing yet
      if (selectable >= 0) {
        pollfd wait{selectable, POLLIN, 0};
        ::poll(&wait, 1, 200);
      }
      continue;
    }
    if (status == PCAP_ERROR_BREAK) break;  // end of file
    if (status < 0) {
      *error = pcap_geterr(handle_);
      return -1;
    }
    int64_t us = static_cast<int64_t>(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
    if (paced) {
      if (count == 0) first_us = us;
      auto due = wall_start + std::chrono::microseconds(us - first_us);
      while (!stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < due) {
        std::this_thread::sleep_until(
            std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
      }
    }
    recorder.HandleFrame(link_type, data, header->caplen, us);
    ++count;
  }
  return count;
}

int64_t Capture::Dropped() const {
  if (!live_) return -1;
  pcap_stat stats{};
  if (pcap_stats(handle_, &stats) != 0) return -1;
  return static_cast<int64_t>(stats.ps_drop) + stats.ps_ifdrop;
}

}  // namespace pqtal::recorder
