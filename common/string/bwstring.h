// BWString: the wide (UTF-16) string in which the library holds all text.
//
// It behaves as a std::u16string and carries its own narrow buffer, so any
// text can be handed to a narrow interface (files, the C runtime, ODBC)
// without an allocation at the call site:
//
//   FILE* f = fopen(path.Narrow(), "r");
//
// The narrow buffer is scratch space. Each conversion (Narrow, ToUTF8,
// ToBase64) clears it, writes its result there and returns its address; the
// result stays valid until the next conversion of, or change to, the same
// object. A BWString is not safe for use by two threads at once.
//
// Buffer sizing: for a text of n >= 1 code units whose UTF-8 form has u
// bytes, the buffer holds at least
//   S = max(2n + 2, u + 1, 4*floor((2n + 2)/3) + 5, 4*floor(u/3) + 5)
// bytes, enough for the ANSI, UTF-8 and Base64 forms with their terminator.
// A smaller buffer is replaced by one of exactly S bytes; it never shrinks,
// and an empty text leaves it unchanged. A new empty string has 6 bytes. A
// copy gets a fresh buffer sized for its text; the content is not copied.
// Sizing happens before each conversion and whenever NarrowBufferSize() is
// asked, which gives the same sizes as sizing after every change.

#ifndef PQTAL_COMMON_STRING_BWSTRING_H_
#define PQTAL_COMMON_STRING_BWSTRING_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace BvkStd {

class BWString : public std::u16string {
 public:
  // How narrow text given to the constructor is decoded. Any value other
  // than kUtf8 and kBase64 means the ANSI code page.
  enum Mode { kAnsi = 1, kUtf8 = 3, kBase64 = 4 };

  BWString();
  BWString(const char16_t* text);  // NOLINT: implicit like std::u16string
  BWString(std::u16string text);   // NOLINT
  BWString(std::u16string_view text);
  BWString(const char16_t* text, size_t count);
  explicit BWString(char16_t ch);
  // Narrow text (a C string; null counts as empty) decoded by `mode`. Empty
  // when UTF-8 or Base64 decoding fails.
  BWString(const char* narrow, int mode = kAnsi);  // NOLINT
  BWString(const std::string& narrow, int mode = kAnsi);

  BWString(const BWString& other);
  BWString(BWString&& other) noexcept;
  BWString& operator=(const BWString& other);
  BWString& operator=(BWString&& other) noexcept;
  BWString& operator=(std::u16string text);
  BWString& operator=(const char16_t* text);
  ~BWString();

  // The text in the ANSI code page.
  const char* Narrow() const;
  // The text in UTF-8.
  const char* ToUTF8() const;
  // The Base64 form of the text's ANSI bytes up to the first zero byte.
  const char* ToBase64() const;

  // Replace the text by the decoded input. On failure return false and keep
  // the text unchanged.
  bool FromUTF8(const char* utf8);
  bool FromBase64(const char* base64);

  // Removes trailing white space.
  void TrimRight();

  // The narrow buffer's size after applying the sizing rule.
  size_t NarrowBufferSize() const;

  // The text as a standard string (for APIs that want one explicitly).
  const std::u16string& str() const { return *this; }

 private:
  // Applies the sizing rule, clears the buffer and returns it.
  char* PrepareBuffer() const;
  // Copies `bytes` into the cleared buffer, cut to leave a terminator.
  const char* StoreNarrow(std::string_view bytes) const;

  mutable std::unique_ptr<char[]> narrow_;
  mutable size_t narrow_size_ = 0;
};

// True for the characters TrimRight removes: the C0 white space controls,
// the blank, and the Unicode space and separator characters.
bool IsWideSpace(char16_t ch);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_BWSTRING_H_
