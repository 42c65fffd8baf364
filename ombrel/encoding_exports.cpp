// EncryptStr and DecryptStr: the Base64 form of a text's ANSI bytes, the form
// in which the server reads its stored database password. An encoding, not
// a cipher.

#include <cstring>
#include <string>

#include "common/string/base64.h"
#include "common/string/bwstring.h"
#include "ombrel/ombrel.h"
#include "ombrel/support.h"

namespace {

// The ANSI form of `bytes` after a round trip through wide text, which
// replaces sequences the code page lacks. Where the replacement would be
// longer than the input (a malformed UTF-8 byte becomes a three-byte
// replacement character), the bytes are kept as they are, so the result
// always fits the buffer sized for the input.
std::string RoundTrip(const std::string& bytes) {
  const BvkStd::BWString wide(bytes, BvkStd::BWString::kAnsi);
  std::string ansi = wide.Narrow();
  if (ansi.size() > bytes.size()) return bytes;
  return ansi;
}

}  // namespace

extern "C" {

int32_t EncryptStr(const char* text, char* base64Out) {
  ombrel::ApplyCodePageSetting();
  if (base64Out == nullptr) return 1;
  try {
    const std::string encoded = BvkStd::Base64Encode(RoundTrip(text == nullptr ? "" : text));
    std::memcpy(base64Out, encoded.c_str(), encoded.size() + 1);
  } catch (...) {
    base64Out[0] = '\0';  // out of memory: an empty result
  }
  return 1;
}

int32_t DecryptStr(const char* base64Text, char* textOut) {
  ombrel::ApplyCodePageSetting();
  if (textOut == nullptr) return 1;
  textOut[0] = '\0';  // an undecodable input gives an empty text
  try {
    std::string bytes;
    if (base64Text == nullptr || !BvkStd::Base64Decode(base64Text, &bytes)) return 1;
    bytes.resize(std::strlen(bytes.c_str()));  // up to the first zero byte
    const std::string text = RoundTrip(bytes);
    std::memcpy(textOut, text.c_str(), text.size() + 1);
  } catch (...) {
    textOut[0] = '\0';  // out of memory: an empty result
  }
  return 1;
}

}  // extern "C"
