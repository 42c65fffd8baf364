#include "common/string/format.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/string/code_page.h"

namespace BvkStd {
namespace format_internal {

Arg MakeArg(const char* v) {
  Arg a{Arg::kNarrow, {}, v ? std::strlen(v) : 0};
  a.narrow = v;
  if (!v) a.kind = Arg::kNull;
  return a;
}

Arg MakeArg(const char16_t* v) {
  Arg a{Arg::kWide, {}, v ? std::char_traits<char16_t>::length(v) : 0};
  a.wide = v;
  if (!v) a.kind = Arg::kNull;
  return a;
}

namespace {

// One parsed conversion directive.
struct Directive {
  bool left = false;      // '-'
  bool plus = false;      // '+'
  bool space = false;     // ' '
  bool alternate = false; // '#'
  bool zero = false;      // '0'
  int width = 0;
  int precision = -1;     // -1: none
  enum Size { kDefault, kChar, kShort, kLong64, kPointerSize } size = kDefault;
  enum TextWidth { kNatural, kNarrowText, kWideText } text = kNatural;
  char conversion = 0;
};

[[noreturn]] void Fail(const char* what) { throw FormatError(what); }

// Reads arguments in order and checks their kinds.
class ArgReader {
 public:
  ArgReader(const Arg* args, size_t count) : args_(args), count_(count) {}

  const Arg& Next() {
    if (next_ >= count_) Fail("too few arguments for the format");
    return args_[next_++];
  }

  int64_t NextInt() {
    const Arg& a = Next();
    if (a.kind != Arg::kSigned && a.kind != Arg::kUnsigned) Fail("'*' needs an integer argument");
    return a.i;
  }

 private:
  const Arg* args_;
  size_t count_;
  size_t next_ = 0;
};

// Output sink over std::string or std::u16string.
template <typename Out>
void AppendAscii(Out* out, const char* text, size_t length) {
  out->append(text, text + length);
}

template <typename Out>
void Pad(Out* out, size_t count, char c) {
  if (count == 0) return;
  out->append(count, static_cast<typename Out::value_type>(c));
}

// Appends `body` (already converted to the output's character type) with
// width padding on the proper side.
template <typename Out, typename Body>
void AppendPadded(Out* out, const Directive& directive, size_t body_length, Body append_body) {
  const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
  const size_t padding = width > body_length ? width - body_length : 0;
  if (!directive.left) Pad(out, padding, ' ');
  append_body();
  if (directive.left) Pad(out, padding, ' ');
}

// Cuts the raw argument bits to the conversion's width and splits a signed
// value into sign and magnitude.
template <typename Signed>
uint64_t Cut(uint64_t raw, bool is_signed, bool* negative) {
  using Unsigned = std::make_unsigned_t<Signed>;
  const Unsigned bits = static_cast<Unsigned>(raw);
  *negative = is_signed && static_cast<Signed>(bits) < 0;
  // The magnitude of a negative value is its two's complement, which also
  // holds for the most negative value.
  return *negative ? static_cast<Unsigned>(Unsigned{0} - bits) : bits;
}

uint64_t Truncate(uint64_t raw, Directive::Size size, bool is_signed, bool* negative) {
  switch (size) {
    case Directive::kChar: return Cut<int8_t>(raw, is_signed, negative);
    case Directive::kShort: return Cut<int16_t>(raw, is_signed, negative);
    case Directive::kDefault: return Cut<int32_t>(raw, is_signed, negative);
    default: return Cut<int64_t>(raw, is_signed, negative);
  }
}

template <typename Out>
void FormatInteger(Out* out, const Directive& directive, const Arg& arg) {
  if (arg.kind != Arg::kSigned && arg.kind != Arg::kUnsigned) Fail("integer conversion needs an integer argument");
  const char c = directive.conversion;
  const bool is_signed = c == 'd' || c == 'i';
  bool negative;
  uint64_t magnitude = Truncate(arg.u, directive.size, is_signed, &negative);

  char digits[32];
  size_t n = 0;
  const unsigned base = (c == 'x' || c == 'X') ? 16 : (c == 'o') ? 8 : 10;
  const char* alphabet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (uint64_t v = magnitude; v != 0; v /= base) digits[n++] = alphabet[v % base];
  // digits[] is reversed.

  size_t min_digits = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : 1;
  if (magnitude == 0 && directive.precision == 0) min_digits = 0;
  size_t zeros = min_digits > n ? min_digits - n : 0;
  if (base == 8 && directive.alternate && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;

  char prefix[3] = {0, 0, 0};
  size_t prefix_length = 0;
  if (is_signed) {
    if (negative) prefix[prefix_length++] = '-';
    else if (directive.plus) prefix[prefix_length++] = '+';
    else if (directive.space) prefix[prefix_length++] = ' ';
  } else if (base == 16 && directive.alternate && magnitude != 0) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = c;
  }

  size_t length = prefix_length + zeros + n;
  const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
  if (directive.zero && !directive.left && directive.precision < 0 && width > length) {
    zeros += width - length;
    length = width;
  }
  AppendPadded(out, directive, length, [&] {
    AppendAscii(out, prefix, prefix_length);
    Pad(out, zeros, '0');
    for (size_t i = n; i > 0; --i) out->push_back(static_cast<typename Out::value_type>(digits[i - 1]));
  });
}

template <typename Out>
void FormatFloat(Out* out, const Directive& directive, const Arg& arg) {
  if (arg.kind != Arg::kFloat) Fail("floating-point conversion needs a floating-point argument");
  char format[16];
  size_t f = 0;
  format[f++] = '%';
  if (directive.left) format[f++] = '-';
  if (directive.plus) format[f++] = '+';
  if (directive.space) format[f++] = ' ';
  if (directive.alternate) format[f++] = '#';
  if (directive.zero) format[f++] = '0';
  format[f++] = '*';
  format[f++] = '.';
  format[f++] = '*';
  format[f++] = directive.conversion;
  format[f] = 0;
  const int precision = directive.precision >= 0 ? directive.precision : (directive.conversion == 'a' || directive.conversion == 'A' ? -1 : 6);
  const int length = std::snprintf(nullptr, 0, format, directive.width, precision, arg.d);
  if (length < 0) Fail("floating-point conversion failed");
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, directive.width, precision, arg.d);
  AppendAscii(out, text.data(), static_cast<size_t>(length));
}

template <typename Out>
void FormatPointer(Out* out, const Directive& directive, const Arg& arg) {
  if (arg.kind != Arg::kPointer && arg.kind != Arg::kNull) Fail("%p needs a pointer argument");
  // Windows prints a pointer as all its hex digits, upper case.
  char text[2 * sizeof(void*)];
  uintptr_t v = reinterpret_cast<uintptr_t>(arg.kind == Arg::kNull ? nullptr : arg.pointer);
  for (size_t i = sizeof text; i > 0; --i, v >>= 4) text[i - 1] = "0123456789ABCDEF"[v & 0xF];
  AppendPadded(out, directive, sizeof text, [&] { AppendAscii(out, text, sizeof text); });
}

// Literal runs of the format. A narrow run in a wide result goes through the
// ANSI code page; converting run by run gives the same text as converting
// the whole result, since a run never ends inside a character.
void AppendLiteral(std::u16string* out, const char16_t* text, size_t length) { out->append(text, length); }
void AppendLiteral(std::string* out, const char* text, size_t length) { out->append(text, length); }
void AppendLiteral(std::u16string* out, const char* text, size_t length) {
  AppendAnsiToWide(std::string_view(text, length), out);
}

// Text conversions. `wide_wanted` says which kind the conversion takes.
void AppendText(std::u16string* out, const Arg& arg, size_t length) {
  if (arg.kind == Arg::kWide) out->append(arg.wide, length);
  else AppendAnsiToWide(std::string_view(arg.narrow, length), out);
}

void AppendText(std::string* out, const Arg& arg, size_t length) {
  if (arg.kind == Arg::kNarrow) out->append(arg.narrow, length);
  else AppendWideToAnsi(std::u16string_view(arg.wide, length), out);
}

template <typename Out>
void FormatString(Out* out, const Directive& directive, const Arg& arg, bool wide_wanted) {
  if (arg.kind == Arg::kNull) {
    static const char kNull[] = "(null)";
    size_t length = sizeof kNull - 1;
    if (directive.precision >= 0 && static_cast<size_t>(directive.precision) < length) length = directive.precision;
    AppendPadded(out, directive, length, [&] { AppendAscii(out, kNull, length); });
    return;
  }
  if (wide_wanted ? arg.kind != Arg::kWide : arg.kind != Arg::kNarrow) {
    Fail(wide_wanted ? "%s conversion needs a wide string" : "%s conversion needs a narrow string");
  }
  size_t length = arg.length;
  if (directive.precision >= 0 && static_cast<size_t>(directive.precision) < length) length = directive.precision;
  // The width counts characters of the text as given.
  AppendPadded(out, directive, length, [&] { AppendText(out, arg, length); });
}

template <typename Out>
void FormatChar(Out* out, const Directive& directive, const Arg& arg, bool wide_wanted) {
  if (arg.kind != Arg::kSigned && arg.kind != Arg::kUnsigned) Fail("%c needs a character argument");
  AppendPadded(out, directive, 1, [&] {
    if (wide_wanted) {
      const char16_t c = static_cast<char16_t>(arg.u);
      Arg text{Arg::kWide, {}, 1};
      text.wide = &c;
      AppendText(out, text, 1);
    } else {
      const char c = static_cast<char>(arg.u);
      Arg text{Arg::kNarrow, {}, 1};
      text.narrow = &c;
      AppendText(out, text, 1);
    }
  });
}

template <typename Char>
int ReadNumber(const Char* format, size_t* i, size_t end) {
  int64_t value = 0;
  while (*i < end && format[*i] >= '0' && format[*i] <= '9') {
    value = value * 10 + (format[*i] - '0');
    if (value > std::numeric_limits<int>::max()) Fail("width or precision too large");
    ++*i;
  }
  return static_cast<int>(value);
}

template <typename Char, typename Out>
void FormatImpl(std::basic_string_view<Char> format, const Arg* args, size_t count, Out* out) {
  // In a wide format the natural text width is wide, in a narrow one narrow.
  constexpr bool kWideFormat = sizeof(Char) == sizeof(char16_t);
  ArgReader reader(args, count);
  const Char* f = format.data();
  const size_t end = format.size();
  size_t i = 0;
  while (i < end) {
    // Copy the literal run up to the next '%'.
    const Char* percent = std::char_traits<Char>::find(f + i, end - i, Char('%'));
    const size_t run = percent ? static_cast<size_t>(percent - f) : end;
    AppendLiteral(out, f + i, run - i);
    i = run;
    if (i >= end) break;
    ++i;  // past '%'
    if (i >= end) Fail("format ends inside a conversion");
    if (f[i] == '%') {
      out->push_back('%');
      ++i;
      continue;
    }
    Directive directive;
    for (bool more = true; more && i < end;) {
      switch (f[i]) {
        case '-': directive.left = true; ++i; break;
        case '+': directive.plus = true; ++i; break;
        case ' ': directive.space = true; ++i; break;
        case '#': directive.alternate = true; ++i; break;
        case '0': directive.zero = true; ++i; break;
        default: more = false;
      }
    }
    if (i < end && f[i] == '*') {
      ++i;
      const int64_t w = reader.NextInt();
      const int32_t width = static_cast<int32_t>(w);
      if (width < 0) {
        directive.left = true;
        directive.width = width == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -width;
      } else {
        directive.width = width;
      }
    } else {
      directive.width = ReadNumber(f, &i, end);
    }
    if (i < end && f[i] == '.') {
      ++i;
      if (i < end && f[i] == '*') {
        ++i;
        const int32_t p = static_cast<int32_t>(reader.NextInt());
        directive.precision = p < 0 ? -1 : p;
      } else {
        directive.precision = ReadNumber(f, &i, end);
      }
    }
    // Size and text-width modifiers.
    if (i < end) {
      switch (f[i]) {
        case 'h':
          ++i;
          if (i < end && f[i] == 'h') { directive.size = Directive::kChar; ++i; }
          else directive.size = Directive::kShort;
          directive.text = Directive::kNarrowText;
          break;
        case 'l':
          ++i;
          if (i < end && f[i] == 'l') { directive.size = Directive::kLong64; ++i; }
          directive.text = Directive::kWideText;
          break;
        case 'w':
          ++i;
          directive.text = Directive::kWideText;
          break;
        case 'L':
        case 'j':
          ++i;
          directive.size = Directive::kLong64;
          break;
        case 'z':
        case 't':
          ++i;
          directive.size = Directive::kPointerSize;
          break;
        case 'I':
          ++i;
          if (i + 1 < end && f[i] == '6' && f[i + 1] == '4') { directive.size = Directive::kLong64; i += 2; }
          else if (i + 1 < end && f[i] == '3' && f[i + 1] == '2') { i += 2; }
          else directive.size = Directive::kPointerSize;
          break;
        default:
          break;
      }
    }
    if (i >= end) Fail("format ends inside a conversion");
    const Char conversion = f[i++];
    if (conversion > 0x7F) Fail("unknown conversion");
    directive.conversion = static_cast<char>(conversion);
    switch (directive.conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        FormatInteger(out, directive, reader.Next());
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        FormatFloat(out, directive, reader.Next());
        break;
      case 'p':
        FormatPointer(out, directive, reader.Next());
        break;
      case 's': case 'S': case 'c': case 'C': {
        bool wide_wanted;
        if (directive.text == Directive::kNarrowText) wide_wanted = false;
        else if (directive.text == Directive::kWideText) wide_wanted = true;
        else {
          const bool lower = directive.conversion == 's' || directive.conversion == 'c';
          wide_wanted = lower == kWideFormat;
        }
        if (directive.conversion == 's' || directive.conversion == 'S') FormatString(out, directive, reader.Next(), wide_wanted);
        else FormatChar(out, directive, reader.Next(), wide_wanted);
        break;
      }
      case 'n':
        Fail("%n is not supported");
      default:
        Fail("unknown conversion");
    }
  }
}

}  // namespace

void FormatWide(std::u16string_view format, const Arg* args, size_t count, std::u16string* out) {
  FormatImpl(format, args, count, out);
}

void FormatNarrow(std::string_view format, const Arg* args, size_t count, std::string* out) {
  FormatImpl(format, args, count, out);
}

void AppendNarrowFormatted(std::string_view format, const Arg* args, size_t count, std::u16string* out) {
  FormatImpl(format, args, count, out);
}

}  // namespace format_internal
}  // namespace BvkStd
