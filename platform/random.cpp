#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace pqtal::platform {

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (!RandomBytes(raw.data(), raw.size())) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : raw) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  return text;
}

}  // namespace pqtal::platform
