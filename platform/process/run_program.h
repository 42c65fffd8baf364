// RunProgram: runs a program with an argument vector (never through a
// shell), feeds it standard input and collects its standard output and
// error. Used for the system's account tools, which must read secrets from
// standard input rather than the command line or the environment.

#ifndef PQTAL_PLATFORM_PROCESS_RUN_PROGRAM_H_
#define PQTAL_PLATFORM_PROCESS_RUN_PROGRAM_H_

#include <string>
#include <string_view>
#include <vector>

namespace pqtal::platform {

struct ProgramResult {
  bool started = false;  // false: the program could not be started
  int start_error = 0;   // errno of the failed start
  int exit_code = -1;    // exit status; -1 when ended by a signal
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs argv[0] (an absolute path) with `argv`, the current environment,
// `input` on standard input, and waits for it to end.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::string_view input = {});

// The first of `directories` that holds an executable `name`, joined with
// it; empty when there is none.
std::string FindProgram(std::string_view name,
                        const std::vector<std::string>& directories = {"/usr/sbin", "/sbin",
                                                                        "/usr/bin", "/bin"});

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_PROCESS_RUN_PROGRAM_H_
