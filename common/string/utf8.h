// UTF-8 <-> UTF-16 conversion with the library's own rules.
//
// Decoding is strict about structure (a continuation byte in lead position,
// a missing continuation byte, a five- or six-byte form, or a four-byte form
// above U+10FFFF fails the whole text) but accepts overlong forms and encoded
// surrogate halves. Four-byte sequences become a surrogate pair. Encoding
// writes a surrogate pair as one four-byte sequence and a lone surrogate
// half as three bytes.

#ifndef PQTAL_COMMON_STRING_UTF8_H_
#define PQTAL_COMMON_STRING_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace BvkStd {

// Decodes `bytes` (up to its end; callers cut C strings at their zero).
// Returns false and leaves *out unchanged on malformed input.
bool DecodeUtf8(std::string_view bytes, std::u16string* out);

// Appends the UTF-8 form of `text` to *out.
void AppendUtf8(std::u16string_view text, std::string* out);
std::string EncodeUtf8(std::u16string_view text);

// Length in bytes of EncodeUtf8(text).
size_t Utf8Length(std::u16string_view text);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_UTF8_H_
