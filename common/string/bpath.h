// BPath: a path value, the path text together with its separator.
//
// Paths on this platform use '/'. Path formats of the original layout such
// as "<install>\config\PQTalSvr.cfg" are built with Join, so they come out
// with the platform separator.

#ifndef PQTAL_COMMON_STRING_BPATH_H_
#define PQTAL_COMMON_STRING_BPATH_H_

#include "common/string/bwstring.h"

namespace BvkStd {

class BPath {
 public:
  static constexpr char16_t kSeparator = u'/';

  BPath() = default;
  BPath(BWString text, char16_t separator = kSeparator);  // NOLINT
  BPath(const char16_t* text, char16_t separator = kSeparator);  // NOLINT
  // Narrow text converted through the ANSI code page.
  BPath(const char* narrow, char separator = '/');  // NOLINT
  BPath(const std::string& narrow, char separator = '/');  // NOLINT

  const BWString& Text() const { return text_; }
  BWString& Text() { return text_; }
  char16_t Separator() const { return separator_; }
  bool empty() const { return text_.empty(); }
  // The path in the ANSI code page, for the C runtime.
  const char* Narrow() const { return text_.Narrow(); }

  // The path becomes `name` alone when it is empty or exactly "."; otherwise
  // path + separator + name, even when the path already ends with one.
  // Joining a path value also takes over its separator in the first case.
  void Join(const BWString& name);
  void Join(const BPath& name);

  // The text before the last separator (empty when that separator is the
  // first character); "." when there is none. Uses the platform separator.
  BPath Directory() const;
  // The last component; with `extension`, cut before the character in front
  // of the extension's last occurrence in it (the dot). "." for an empty path.
  BWString FileName(const BWString& extension = BWString()) const;
  // The text after the last "." anywhere in the path; empty when none.
  BWString Extension() const;

  bool operator==(const BPath& other) const { return text_ == other.text_; }

 private:
  BWString text_;
  char16_t separator_ = kSeparator;
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_BPATH_H_
