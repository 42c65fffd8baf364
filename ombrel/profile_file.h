// Reading INI files by the rules of the Windows profile-file functions
// (GetPrivateProfileString), which the suite's uninstall lists follow:
//  - section and entry names match without regard to case;
//  - blanks around names and values are dropped, and a value enclosed in
//    matching double or single quotes loses them;
//  - lines starting with ';' or '#' are comments, as is the text after
//    " ;" on an entry line;
//  - only the first section of a given name counts, and within it the first
//    entry of a given name;
//  - a line with a blank before it is an ordinary line.
// The parsing itself is done by libinih.

#ifndef PQTAL_OMBREL_PROFILE_FILE_H_
#define PQTAL_OMBREL_PROFILE_FILE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel {

class ProfileFile {
 public:
  // Reads `path`. False when it cannot be read; *error holds the errno.
  bool Load(const std::string& path, int* error);
  // Parses `text` as the file's contents.
  void Parse(std::string_view text);

  // The entry names of `section`, in file order.
  std::vector<std::string> EntryNames(std::string_view section) const;
  // The value of an entry; false when the section or entry is missing.
  bool Value(std::string_view section, std::string_view entry, std::string* value) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  static int Handler(void* user, const char* section, const char* name, const char* value);
  const Section* Find(std::string_view section) const;

  std::vector<Section> sections_;
  // The section the parser is in; -1 when it is a repeated one (ignored).
  int current_ = -1;
  std::string current_name_;
};

}  // namespace ombrel

#endif  // PQTAL_OMBREL_PROFILE_FILE_H_
