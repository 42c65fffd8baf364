// The process's ANSI code page: the narrow encoding in which text is handed
// to files, the C runtime and other narrow interfaces.
//
// The default is UTF-8 (the Linux convention). Windows-1252 can be selected
// for files and stored settings carried over from Windows installations.
// Conversions go through iconv; text the code page cannot represent becomes
// its default character '?', never an error.

#ifndef PQTAL_COMMON_STRING_CODE_PAGE_H_
#define PQTAL_COMMON_STRING_CODE_PAGE_H_

#include <string>
#include <string_view>

namespace BvkStd {

enum class CodePage { kUtf8, kWindows1252 };

// Selects the process's ANSI code page. Meant for start-up, before other
// threads convert text.
void SetAnsiCodePage(CodePage page);
CodePage GetAnsiCodePage();

// Parses a code page name ("UTF-8", "utf8", "1252", "Windows-1252", "CP1252").
// Returns false for an unknown name and leaves *page unchanged.
bool ParseCodePageName(std::string_view name, CodePage* page);

// Narrow text in the ANSI code page to UTF-16. Bytes that are not valid in
// the code page become U+FFFD.
std::u16string AnsiToWide(std::string_view narrow);
void AppendAnsiToWide(std::string_view narrow, std::u16string* out);

// UTF-16 to narrow text in the ANSI code page; characters the code page
// lacks (and lone surrogates) become '?'.
std::string WideToAnsi(std::u16string_view wide);
void AppendWideToAnsi(std::u16string_view wide, std::string* out);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_CODE_PAGE_H_
