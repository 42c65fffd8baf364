// Format and AppendFormat: printf-style formatting into a BWString with the
// Windows conventions the whole code base is written in, type-checked.
//
// Conventions:
//   - In a wide (char16_t) format "%s" takes a wide string and "%S" a narrow
//     one; in a narrow format the reverse. "%hs" is always narrow, "%ls" and
//     "%ws" always wide; likewise "%c", "%C", "%hc", "%lc".
//   - "long" is 32 bits: "%d", "%ld", "%u", "%x" format 32-bit values;
//     "%I64d", "%lld" 64-bit; "%hd" 16-bit; "%hhd" 8-bit; "%Id", "%zd" 64-bit.
//     A wider argument is cut to the conversion's width, as Windows does.
//   - Flags "-+ #0", width and precision (also "*"), "%%".
//   - A null string prints "(null)".
//
// Type checking: every argument is classified (integer, floating point,
// narrow text, wide text, pointer). A conversion whose argument is of the
// wrong kind, a missing argument, an unknown conversion or "%n" throws
// FormatError; the log turns that into its formatting-failure text. Extra
// arguments are ignored.
//
// A narrow format's result is converted to wide text through the ANSI code
// page. There is no length limit.

#ifndef PQTAL_COMMON_STRING_FORMAT_H_
#define PQTAL_COMMON_STRING_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/string/bwstring.h"

namespace BvkStd {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace format_internal {

// One classified argument. Texts are referenced, not copied.
struct Arg {
  enum Kind { kSigned, kUnsigned, kFloat, kNarrow, kWide, kPointer, kNull };
  Kind kind;
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char* narrow;
    const char16_t* wide;
    const void* pointer;
  };
  size_t length;  // for kNarrow and kWide

  static Arg Signed(int64_t v) { Arg a{kSigned, {}, 0}; a.i = v; return a; }
  static Arg Unsigned(uint64_t v) { Arg a{kUnsigned, {}, 0}; a.u = v; return a; }
};

inline Arg MakeArg(bool v) { return Arg::Signed(v ? 1 : 0); }
inline Arg MakeArg(char v) { return Arg::Signed(v); }
inline Arg MakeArg(signed char v) { return Arg::Signed(v); }
inline Arg MakeArg(unsigned char v) { return Arg::Unsigned(v); }
inline Arg MakeArg(short v) { return Arg::Signed(v); }
inline Arg MakeArg(unsigned short v) { return Arg::Unsigned(v); }
inline Arg MakeArg(int v) { return Arg::Signed(v); }
inline Arg MakeArg(unsigned v) { return Arg::Unsigned(v); }
inline Arg MakeArg(long v) { return Arg::Signed(v); }
inline Arg MakeArg(unsigned long v) { return Arg::Unsigned(v); }
inline Arg MakeArg(long long v) { return Arg::Signed(v); }
inline Arg MakeArg(unsigned long long v) { return Arg::Unsigned(v); }
inline Arg MakeArg(char16_t v) { return Arg::Unsigned(v); }
inline Arg MakeArg(char32_t v) { return Arg::Unsigned(v); }
inline Arg MakeArg(double v) { Arg a{Arg::kFloat, {}, 0}; a.d = v; return a; }
inline Arg MakeArg(float v) { return MakeArg(static_cast<double>(v)); }
inline Arg MakeArg(long double v) { return MakeArg(static_cast<double>(v)); }
inline Arg MakeArg(std::nullptr_t) { Arg a{Arg::kNull, {}, 0}; a.pointer = nullptr; return a; }

Arg MakeArg(const char* v);
Arg MakeArg(const char16_t* v);
inline Arg MakeArg(char* v) { return MakeArg(static_cast<const char*>(v)); }
inline Arg MakeArg(char16_t* v) { return MakeArg(static_cast<const char16_t*>(v)); }
inline Arg MakeArg(std::string_view v) {
  Arg a{Arg::kNarrow, {}, v.size()}; a.narrow = v.data(); return a;
}
inline Arg MakeArg(const std::string& v) { return MakeArg(std::string_view(v)); }
inline Arg MakeArg(std::u16string_view v) {
  Arg a{Arg::kWide, {}, v.size()}; a.wide = v.data(); return a;
}
inline Arg MakeArg(const std::u16string& v) { return MakeArg(std::u16string_view(v)); }
inline Arg MakeArg(const BWString& v) { return MakeArg(std::u16string_view(v)); }

template <typename T>
Arg MakeArg(T* v) {
  Arg a{Arg::kPointer, {}, 0};
  a.pointer = static_cast<const void*>(v);
  return a;
}

template <typename T, typename = std::enable_if_t<std::is_enum_v<T>>>
Arg MakeArg(T v) {
  using U = std::underlying_type_t<T>;
  return MakeArg(static_cast<U>(v));
}

// Formats with the classified arguments, appending to *out. Throws
// FormatError as described above.
void FormatWide(std::u16string_view format, const Arg* args, size_t count, std::u16string* out);
void FormatNarrow(std::string_view format, const Arg* args, size_t count, std::string* out);

template <typename... Args>
void AppendWide(std::u16string* out, const char16_t* format, const Args&... args) {
  const Arg classified[sizeof...(Args) + 1] = {MakeArg(args)..., Arg::Signed(0)};
  FormatWide(format ? std::u16string_view(format) : std::u16string_view(), classified,
             sizeof...(Args), out);
}

// Formats a narrow format and appends the result converted through the
// ANSI code page.
void AppendNarrowFormatted(std::string_view format, const Arg* args, size_t count, std::u16string* out);

template <typename... Args>
void AppendNarrow(std::u16string* out, const char* format, const Args&... args) {
  const Arg classified[sizeof...(Args) + 1] = {MakeArg(args)..., Arg::Signed(0)};
  AppendNarrowFormatted(format ? std::string_view(format) : std::string_view(), classified,
                        sizeof...(Args), out);
}

}  // namespace format_internal

template <typename... Args>
BWString Format(const char16_t* format, const Args&... args) {
  std::u16string out;
  out.reserve(256);
  format_internal::AppendWide(&out, format, args...);
  return BWString(std::move(out));
}

template <typename... Args>
BWString Format(const char* format, const Args&... args) {
  std::u16string out;
  out.reserve(256);
  format_internal::AppendNarrow(&out, format, args...);
  return BWString(std::move(out));
}

// Appends the formatted text. When formatting throws, `target` is unchanged.
template <typename... Args>
void AppendFormat(BWString& target, const char16_t* format, const Args&... args) {
  target += Format(format, args...);
}

template <typename... Args>
void AppendFormat(BWString& target, const char* format, const Args&... args) {
  target += Format(format, args...);
}

// Formats a narrow format into narrow text, without the ANSI round trip.
// For byte-oriented outputs (time stamps, file contents).
template <typename... Args>
std::string FormatToNarrow(const char* format, const Args&... args) {
  const format_internal::Arg classified[sizeof...(Args) + 1] = {
      format_internal::MakeArg(args)..., format_internal::Arg::Signed(0)};
  std::string out;
  format_internal::FormatNarrow(format ? std::string_view(format) : std::string_view(),
                                classified, sizeof...(Args), &out);
  return out;
}

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_FORMAT_H_
