#include "platform/process/run_program.h"

#include <unistd.h>

#include "platform/process/child_process.h"

namespace pqtal::platform {

ProgramResult RunProgram(const std::vector<std::string>& argv, std::string_view input) {
  ProgramResult result;
  ChildOptions options;
  options.in = ChildStream::Pipe();
  options.out = ChildStream::Capture();
  options.err = ChildStream::Capture();
  ChildProcess child(argv, options);
  if (!child.started()) {
    result.start_error = child.start_error();
    return result;
  }
  result.started = true;
  // A program that ends without reading all of its input is no error: the
  // rest is dropped. Its output never blocks it (captured in memory).
  child.WriteInput(input);
  child.CloseInput();
  result.exit_code = child.Wait().ExitCode();
  result.out = child.Output();
  result.err = child.ErrorOutput();
  return result;
}

std::string FindProgram(std::string_view name, const std::vector<std::string>& directories) {
  for (const std::string& dir : directories) {
    std::string path = dir + "/" + std::string(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

}  // namespace pqtal::platform
