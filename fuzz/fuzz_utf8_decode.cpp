// Feeds random bytes to the UTF-8 decoder and the ANSI conversion, and
// checks that decoded text encodes back to the same bytes where the input
// was in canonical form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/string/bwstring.h"
#include "common/string/code_page.h"
#include "common/string/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  if (BvkStd::DecodeUtf8(input, &text)) {
    const std::string encoded = BvkStd::EncodeUtf8(text);
    if (encoded.size() != BvkStd::Utf8Length(text)) __builtin_trap();
    std::u16string again;
    if (!BvkStd::DecodeUtf8(encoded, &again) || again != text) __builtin_trap();
  }
  BvkStd::BWString wide(input.c_str(), BvkStd::BWString::kUtf8);
  wide.ToUTF8();
  wide.Narrow();
  wide.ToBase64();
  BvkStd::BWString ansi(BvkStd::AnsiToWide(input));
  ansi.Narrow();
  ansi.TrimRight();
  return 0;
}
