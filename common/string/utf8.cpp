#include "common/string/utf8.h"

#include <cstdint>

namespace BvkStd {

bool DecodeUtf8(std::string_view bytes, std::u16string* out) {
  std::u16string decoded;
  decoded.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      decoded.push_back(lead);
      ++i;
      continue;
    }
    size_t length;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      // A continuation byte in lead position, or a five- or six-byte form.
      return false;
    }
    if (n - i < length) return false;  // the text ends inside the sequence
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (length == 4) {
      // Overlong four-byte forms of BMP values are accepted like the shorter
      // overlong forms; values past Unicode's range are not.
      if (value > 0x10FFFF) return false;
      if (value >= 0x10000) {
        value -= 0x10000;
        decoded.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        decoded.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
      } else {
        decoded.push_back(static_cast<char16_t>(value));
      }
    } else {
      decoded.push_back(static_cast<char16_t>(value));
    }
    i += length;
  }
  *out = std::move(decoded);
  return true;
}

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

size_t Utf8Length(std::u16string_view text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      length += 4;
      ++i;
    } else {
      length += 3;
    }
  }
  return length;
}

void AppendUtf8(std::u16string_view text, std::string* out) {
  out->reserve(out->size() + Utf8Length(text));
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < text.size() &&
               IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, &out);
  return out;
}

}  // namespace BvkStd
