// Uses random bytes as a format string, narrow and wide, with a fixed set of
// arguments of every kind. Formatting may throw FormatError; it must never
// read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/string/format.h"

namespace {

// Widths and precisions of a million characters and more are honoured, which
// only measures the allocator; keep the digit runs short.
template <typename Text>
bool HasLongDigitRun(const Text& text) {
  size_t run = 0;
  for (auto c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 4) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  if (HasLongDigitRun(narrow) || HasLongDigitRun(wide)) return 0;
  const char16_t* wide_text = u"wide";
  int number = -12345;
  try {
    BvkStd::Format(narrow.c_str(), 42, "narrow", wide_text, 3.5, &number, -1LL, 'c', nullptr);
  } catch (const BvkStd::FormatError&) {
  }
  try {
    BvkStd::Format(wide.c_str(), 42, "narrow", wide_text, 3.5, &number, -1LL, u'c', nullptr);
  } catch (const BvkStd::FormatError&) {
  }
  return 0;
}
