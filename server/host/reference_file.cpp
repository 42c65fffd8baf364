#include "server/host/reference_file.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"

bool writeReferenceFile(const std::string& path, const std::string& reference,
                        std::string& error) {
  const std::filesystem::path target(path);
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code code;
  if (std::filesystem::create_directories(directory, code); code) {
    error = "cannot create " + directory.string() + ": " + code.message();
    return false;
  }
  // Readable by every client; the mode does not depend on the process's
  // umask.
  pqtal::platform::FileReplacement::Options options;
  options.new_file_mode = 0644;
  options.keep_mode_and_owner = false;
  return pqtal::platform::ReplaceFile(path, reference + "\n", options, &error);
}
