// Helpers shared by the exports: bounded writes into the caller's buffers,
// the debugger output, and the settings read at every call.

#ifndef PQTAL_OMBREL_SUPPORT_H_
#define PQTAL_OMBREL_SUPPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

// Copies `text` into `buffer` of `size` bytes, cut to leave room for the
// terminating zero. Does nothing for a null buffer or size 0.
void CopyOut(char* buffer, size_t size, std::string_view text);

// Writes `text` into the caller's error buffer (OMBREL_ERROR_TEXT_SIZE).
void SetErrorText(char* errorText, std::string_view text);

// Sends `text` to the debugger output.
void Debug(std::string_view text);

// Both: the debugger output and the error buffer.
void Report(char* errorText, std::string_view text);

// Applies OMBREL_CODE_PAGE to the process's ANSI code page. Called on entry
// of every export.
void ApplyCodePageSetting();

// The settings (see ombrel.h).
std::string RootSetting();          // OMBREL_ROOT, default "/"
std::string AdminGroupSetting();    // OMBREL_ADMIN_GROUP, default "sudo"
std::string ServiceGroupSetting();  // OMBREL_SERVICE_GROUP, default "pqtal"
std::string SmbConfSetting();       // OMBREL_SMB_CONF
std::string TsapiLibrarySetting();  // OMBREL_TSAPI_LIBRARY, default "libcsta.so"

// Narrow text in the ANSI code page to wide and back, with trailing white
// space removed (the way names and passwords are taken).
std::string TrimmedAnsi(const char* text);

}  // namespace ombrel

#endif  // PQTAL_OMBREL_SUPPORT_H_
