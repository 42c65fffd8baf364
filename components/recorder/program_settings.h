// Settings of the pqtal-recorder program, from its command line and an
// optional configuration file ("--config FILE": one "key = value" per
// line, '#' starts a comment; the keys are the long options without their
// dashes). Options on the command line are applied after the file.
//
//   interface = IF        capture live on IF ("lo", "eth0", "any")
//   read = FILE           replay a capture file (pcap or pcapng) instead
//   realtime              replay the file at the pace it was captured
//   keep-running          after the file ends, go on serving until stopped
//   filter = EXPR         BPF capture filter (default "udp")
//   buffer-mb = N         kernel capture buffer in MB (default 32)
//   listen = HOST:PORT    control address (default 127.0.0.1:5090; port 0: any)
//   port-file = FILE      write the control port there once listening
//   audio-root = DIR      audio files must lie under DIR
//   max-recordings = N    at most N recordings at once (default 0: no limit)
//   jitter-ms = N         how long audio waits for late packets (default 1000)
//   phone = EXT=ADDRESS   the phone of extension EXT, for calls without
//                         visible SIP (repeatable)
//   record = EXT=FILE     start recording EXT into FILE at start-up (repeatable)

#ifndef PQTAL_COMPONENTS_RECORDER_PROGRAM_SETTINGS_H_
#define PQTAL_COMPONENTS_RECORDER_PROGRAM_SETTINGS_H_

#include <string>
#include <utility>
#include <vector>

#include "components/recorder/recorder.h"

namespace pqtal::recorder {

struct ProgramSettings {
  std::string interface;
  std::string read_file;
  bool realtime = false;
  bool keep_running = false;
  std::string filter = "udp";
  int buffer_mb = 32;
  std::string listen = "127.0.0.1:5090";
  std::string port_file;
  std::vector<std::pair<std::string, std::string>> records;
  RecorderSettings recorder;
};

// Parses the command line (argv[1..]). False with `*error` on a bad option
// or value; `*help` for --help.
bool ParseProgramSettings(int argc, char** argv, ProgramSettings* settings, bool* help,
                          std::string* error);

const char* ProgramUsage();

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_PROGRAM_SETTINGS_H_
