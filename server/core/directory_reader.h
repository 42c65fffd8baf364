// DirectoryReader: how code below the server host reads a value from the
// site's directory without knowing the directory client.
//
// The directory thread and the recording operations both complete settings
// from the directory ("Config Root Path" of "DIZ Oredavo", the recording
// limits of "Server Config"). The host implements this interface over the
// directory client and hands it down (ServerGlobals::setDirectoryReader);
// tests give their own. Each read opens the directory connection when
// needed and closes it afterwards.

#ifndef PQTAL_SERVER_CORE_DIRECTORY_READER_H_
#define PQTAL_SERVER_CORE_DIRECTORY_READER_H_

#include <cstdint>

#include "common/string/bwstring.h"

namespace pqtal {

class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;

  // The value of `key` of `application`, or `defaultValue` when the read
  // fails; `error` gets the directory client's text on failure.
  virtual BvkStd::BWString readString(const BvkStd::BWString& application,
                                      const BvkStd::BWString& key,
                                      const BvkStd::BWString& defaultValue,
                                      BvkStd::BWString& error) = 0;

  // The value read as unsigned decimal text, or `defaultValue` when the
  // read fails.
  virtual int32_t readNumber(const BvkStd::BWString& application, const BvkStd::BWString& key,
                             int32_t defaultValue, BvkStd::BWString& error) = 0;

  // The agent's name/ID text, or `agentID` itself when the lookup fails.
  virtual BvkStd::BWString lookupAgentName(const BvkStd::BWString& agentID) = 0;
};

// The audio directory below the desktops' configuration root ("Config Root
// Path"): the root, the path separator and "AudioFiles".
inline BvkStd::BWString audioDirectoryBelow(const BvkStd::BWString& configRoot,
                                            char16_t separator) {
  return configRoot + BvkStd::BWString(&separator, 1) + u"AudioFiles";
}

}  // namespace pqtal

#endif  // PQTAL_SERVER_CORE_DIRECTORY_READER_H_
