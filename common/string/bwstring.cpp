#include "common/string/bwstring.h"

#include <algorithm>
#include <cstring>

#include "common/string/base64.h"
#include "common/string/code_page.h"
#include "common/string/utf8.h"

namespace BvkStd {
namespace {

constexpr size_t kEmptyBufferSize = 6;

size_t RequiredBufferSize(const std::u16string& text) {
  const size_t n = text.size();
  const size_t u = Utf8Length(text);
  return std::max({2 * n + 2, u + 1, 4 * ((2 * n + 2) / 3) + 5, 4 * (u / 3) + 5});
}

std::string_view CString(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Decodes narrow text by mode; false when UTF-8 or Base64 decoding fails.
bool DecodeNarrow(std::string_view narrow, int mode, std::u16string* out) {
  switch (mode) {
    case BWString::kUtf8:
      return DecodeUtf8(narrow, out);
    case BWString::kBase64: {
      std::string bytes;
      if (!Base64Decode(narrow, &bytes)) return false;
      // The decoded bytes are a C string of ANSI text: they end at the first zero.
      *out = AnsiToWide(CString(bytes.c_str()));
      return true;
    }
    default:
      *out = AnsiToWide(narrow);
      return true;
  }
}

}  // namespace

BWString::BWString() = default;
BWString::BWString(const char16_t* text) : std::u16string(text ? text : u"") {}
BWString::BWString(std::u16string text) : std::u16string(std::move(text)) {}
BWString::BWString(std::u16string_view text) : std::u16string(text) {}
BWString::BWString(const char16_t* text, size_t count) : std::u16string(text, count) {}
BWString::BWString(char16_t ch) : std::u16string(1, ch) {}

BWString::BWString(const char* narrow, int mode) {
  std::u16string decoded;
  if (DecodeNarrow(CString(narrow), mode, &decoded)) assign(std::move(decoded));
}

BWString::BWString(const std::string& narrow, int mode) : BWString(narrow.c_str(), mode) {}

BWString::BWString(const BWString& other) : std::u16string(other) {}
BWString::BWString(BWString&& other) noexcept
    : std::u16string(std::move(other)),
      narrow_(std::move(other.narrow_)),
      narrow_size_(other.narrow_size_) {
  other.narrow_size_ = 0;
}

BWString& BWString::operator=(const BWString& other) {
  std::u16string::operator=(other);
  return *this;
}

BWString& BWString::operator=(BWString&& other) noexcept {
  std::u16string::operator=(std::move(other));
  return *this;
}

BWString& BWString::operator=(std::u16string text) {
  std::u16string::operator=(std::move(text));
  return *this;
}

BWString& BWString::operator=(const char16_t* text) {
  std::u16string::operator=(text ? text : u"");
  return *this;
}

BWString::~BWString() = default;

size_t BWString::NarrowBufferSize() const {
  if (!narrow_) {
    narrow_size_ = kEmptyBufferSize;
    narrow_ = std::make_unique<char[]>(narrow_size_);
  }
  if (!empty()) {
    const size_t required = RequiredBufferSize(*this);
    if (narrow_size_ < required) {
      narrow_size_ = required;
      narrow_ = std::make_unique<char[]>(narrow_size_);
    }
  }
  return narrow_size_;
}

char* BWString::PrepareBuffer() const {
  NarrowBufferSize();
  std::memset(narrow_.get(), 0, narrow_size_);
  return narrow_.get();
}

const char* BWString::StoreNarrow(std::string_view bytes) const {
  char* buffer = PrepareBuffer();
  // The buffer is sized for every narrow form of the text; the cut only
  // guards the terminator.
  std::memcpy(buffer, bytes.data(), std::min(bytes.size(), narrow_size_ - 1));
  return buffer;
}

const char* BWString::Narrow() const { return StoreNarrow(WideToAnsi(*this)); }

const char* BWString::ToUTF8() const { return StoreNarrow(EncodeUtf8(*this)); }

const char* BWString::ToBase64() const {
  const std::string ansi = WideToAnsi(*this);
  return StoreNarrow(Base64Encode(CString(ansi.c_str())));
}

bool BWString::FromUTF8(const char* utf8) {
  std::u16string decoded;
  if (!DecodeUtf8(CString(utf8), &decoded)) return false;
  assign(std::move(decoded));
  return true;
}

bool BWString::FromBase64(const char* base64) {
  std::u16string decoded;
  if (!DecodeNarrow(CString(base64), kBase64, &decoded)) return false;
  assign(std::move(decoded));
  return true;
}

bool IsWideSpace(char16_t ch) {
  if (ch == 0x20 || (ch >= 0x09 && ch <= 0x0D)) return true;
  if (ch < 0x80) return false;
  return ch == 0x85 || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) ||
         ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

void BWString::TrimRight() {
  size_t end = size();
  while (end > 0 && IsWideSpace((*this)[end - 1])) --end;
  erase(end);
}

}  // namespace BvkStd
