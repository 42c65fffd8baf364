// Sectioned configuration files ("[Section]" headings, "key=value" entries).
//
// Every operation opens the file, does its work and closes it; nothing is
// cached and nothing is locked. Matching of sections and keys is exact and
// case-sensitive; a line with a blank before the key does not define it;
// the value is everything after "=" (trailing white space of every line is
// removed). Only the first heading of a given name counts. Lines may be of
// any length and may end in LF or CR LF. Text is in the ANSI code page.
//
// Writers never edit in place: they write a complete new copy to a temporary
// file beside the target, flush it to disk and put it in place with one
// atomic rename, so a crash leaves either the old or the new file.
//
// Default file: the first operation that names a non-empty file while no
// default is set makes it the process-wide default; every operation given an
// empty file name uses the default.
//
// Writers keep the file's mode (and owner, where permitted) and, when the
// file is a symbolic link, replace the file it points to. Lines that the
// ANSI code page cannot carry are copied with their bytes unchanged.
//
// Readers can explain a missing file, section or entry at DEBUG level 3
// through the trace hook (config_trace.h), which the log installs.

#ifndef PQTAL_COMMON_CONFIG_CONFIG_FILE_H_
#define PQTAL_COMMON_CONFIG_CONFIG_FILE_H_

#include <cstdint>
#include <vector>

#include "common/string/bpath.h"
#include "common/string/bwstring.h"

namespace BvkStd {

// Sets *value to the entry's value, or to `default_value` when the file,
// section or entry is missing. Returns the length of *value in characters.
int GetConfigString(BWString& value, const BPath& file, const BWString& section,
                    const BWString& key, const BWString& default_value, bool trace = true);

// The entry read as a signed decimal integer in the manner of wcstol (leading
// white space and a sign accepted, stops at the first non-digit, no digits
// give 0), or `default_value` when the entry is missing.
int32_t GetConfigInt(const BPath& file, const BWString& section, const BWString& key,
                     int32_t default_value, bool trace = true);

// Sets an entry (replacing every line of the section that defines the key;
// a new entry goes to the end of its section, a new section to the end of
// the file, a missing file is created). 1 when the file was rewritten, 0
// when it was not: the temporary file cannot be created or written, the file
// exists but cannot be read, or it cannot be replaced (see CopyOver). On 0
// the file is unchanged. An empty name with no default set gives 0.
int SetConfigString(const BPath& file, const BWString& section, const BWString& key,
                    const BWString& value);

// Removes every line of the section that defines the key. 1 when the file
// was rewritten or is missing, 0 when it was not rewritten (as for
// SetConfigString).
int DeleteConfigEntry(const BPath& file, const BWString& section, const BWString& key);

// The section names in file order. Their count, or -1 when the file name is
// empty or the file cannot be opened.
int GetConfigSectionList(std::vector<BWString>& names, const BPath& file);

// The non-blank lines of a section, unchanged. Their count (0 for a missing
// section), or -1 when the file name is empty or the file cannot be opened.
int GetConfigStringList(std::vector<BWString>& lines, const BPath& file,
                        const BWString& section);

// Field `number` (1-based) of `text` split at `separator`, to the next
// separator or the end. Returns its length; 0 when the text is empty or has
// too few separators.
int GetConfigField(BWString& field, const BWString& text, int number, char16_t separator);

// Puts `source` in the place of `target`: an atomic rename after the source
// has been flushed, and a block copy only where rename is impossible. A
// target that is a directory or read-only (no write permission bit at all)
// is not replaced and the source is deleted. After a complete block copy
// the source is deleted; after a failed one it is kept, as it may be the
// only complete copy. Returns false on success, true on failure.
bool CopyOver(const char* source, const char* target);

// The process-wide default configuration file (empty until set).
BPath GetDefaultConfigFile();
void SetDefaultConfigFile(const BPath& file);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_CONFIG_CONFIG_FILE_H_
