#include "common/string/code_page.h"
#include "common/string/ascii_case.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>


namespace BvkStd {
namespace {

std::atomic<CodePage> g_ansi_code_page{CodePage::kUtf8};

const char* IconvName(CodePage page) {
  return page == CodePage::kWindows1252 ? "WINDOWS-1252" : "UTF-8";
}

// One iconv descriptor per thread and direction, reopened when the code page
// changes. iconv_open is far too slow to run per conversion.
class IconvHandle {
 public:
  IconvHandle(bool to_wide) : to_wide_(to_wide) {}
  ~IconvHandle() { Close(); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  iconv_t Get(CodePage page) {
    if (handle_ == reinterpret_cast<iconv_t>(-1) || page != page_) {
      Close();
      handle_ = to_wide_ ? iconv_open("UTF-16LE", IconvName(page))
                         : iconv_open(IconvName(page), "UTF-16LE");
      page_ = page;
    } else {
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    }
    return handle_;
  }

 private:
  void Close() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
    handle_ = reinterpret_cast<iconv_t>(-1);
  }

  const bool to_wide_;
  iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
  CodePage page_ = CodePage::kUtf8;
};

// Length of the leading run of bytes below 0x80, eight bytes at a time.
size_t AsciiPrefixLength(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool IsAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void SetAnsiCodePage(CodePage page) { g_ansi_code_page.store(page); }

CodePage GetAnsiCodePage() { return g_ansi_code_page.load(std::memory_order_relaxed); }

bool ParseCodePageName(std::string_view name, CodePage* page) {
  std::string lower;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    lower += ToLowerAscii(c);
  }
  if (lower == "utf8" || lower == "65001") {
    *page = CodePage::kUtf8;
    return true;
  }
  if (lower == "1252" || lower == "cp1252" || lower == "windows1252") {
    *page = CodePage::kWindows1252;
    return true;
  }
  return false;
}

void AppendAnsiToWide(std::string_view narrow, std::u16string* out) {
  // Both code pages are ASCII supersets: widen the ASCII prefix directly and
  // hand only the rest, if any, to iconv.
  const size_t ascii = AsciiPrefixLength(narrow);
  out->append(narrow.begin(), narrow.begin() + ascii);
  if (ascii == narrow.size()) return;
  narrow.remove_prefix(ascii);
  thread_local IconvHandle handle(/*to_wide=*/true);
  iconv_t cd = handle.Get(GetAnsiCodePage());
  const size_t start = out->size();
  // Every input byte yields at most one UTF-16 code unit, except a four-byte
  // UTF-8 sequence, which yields two from four bytes.
  out->resize(start + narrow.size());
  char* in = const_cast<char*>(narrow.data());
  size_t in_left = narrow.size();
  char* dst = reinterpret_cast<char*>(&(*out)[start]);
  size_t dst_left = narrow.size() * sizeof(char16_t);
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen with the sizing above
    // An invalid or truncated sequence: one replacement character, skip a byte.
    if (dst_left < sizeof(char16_t)) break;
    const char16_t replacement = 0xFFFD;
    std::memcpy(dst, &replacement, sizeof replacement);
    dst += sizeof replacement;
    dst_left -= sizeof replacement;
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out->resize(start + (narrow.size() * sizeof(char16_t) - dst_left) / sizeof(char16_t));
}

std::u16string AnsiToWide(std::string_view narrow) {
  std::u16string out;
  AppendAnsiToWide(narrow, &out);
  return out;
}

void AppendWideToAnsi(std::u16string_view wide, std::string* out) {
  if (IsAscii(wide)) {
    out->append(wide.begin(), wide.end());
    return;
  }
  thread_local IconvHandle handle(/*to_wide=*/false);
  iconv_t cd = handle.Get(GetAnsiCodePage());
  const size_t start = out->size();
  const size_t capacity = wide.size() * 3;  // UTF-8 needs at most 3 bytes per unit
  out->resize(start + capacity);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
  size_t in_left = wide.size() * sizeof(char16_t);
  char* dst = &(*out)[start];
  size_t dst_left = capacity;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || dst_left == 0) break;
    // A character the code page lacks, or a lone surrogate: the default
    // character, then skip the unit (both units of a pair that is whole).
    *dst++ = '?';
    --dst_left;
    char16_t unit;
    std::memcpy(&unit, in, sizeof unit);
    size_t skip = sizeof(char16_t);
    if (unit >= 0xD800 && unit < 0xDC00 && in_left >= 2 * sizeof(char16_t)) {
      char16_t low;
      std::memcpy(&low, in + sizeof(char16_t), sizeof low);
      if (low >= 0xDC00 && low < 0xE000) skip *= 2;
    }
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out->resize(start + capacity - dst_left);
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  AppendWideToAnsi(wide, &out);
  return out;
}

}  // namespace BvkStd
