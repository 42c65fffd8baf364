// Feeds random bytes to the Base64 decoder, directly and through BWString.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/string/base64.h"
#include "common/string/bwstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (BvkStd::Base64Decode(input, &bytes)) {
    // Whatever decodes must encode back to a text that decodes the same.
    std::string again;
    if (!BvkStd::Base64Decode(BvkStd::Base64Encode(bytes), &again) || again != bytes) __builtin_trap();
  }
  BvkStd::BWString text(input.c_str(), BvkStd::BWString::kBase64);
  text.ToBase64();
  return 0;
}
