// UniqueFd: a file descriptor closed when the object goes away.

#ifndef PQTAL_PLATFORM_PROCESS_UNIQUE_FD_H_
#define PQTAL_PLATFORM_PROCESS_UNIQUE_FD_H_

#include <unistd.h>

namespace pqtal::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_PROCESS_UNIQUE_FD_H_
