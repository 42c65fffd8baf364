#include "components/recorder/program_settings.h"

#include <cstdlib>
#include <fstream>

namespace pqtal::recorder {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ParseNumber(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool SplitPair(const std::string& text, std::string* key, std::string* value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  *key = Trim(text.substr(0, eq));
  *value = Trim(text.substr(eq + 1));
  return !key->empty() && !value->empty();
}

bool Apply(ProgramSettings* s, const std::string& key, const std::string& value, bool has_value,
           std::string* error) {
  auto need = [&]() {
    if (!has_value) *error = "option " + key + " needs a value";
    return has_value;
  };
  long number = 0;
  if (key == "realtime") {
    s->realtime = true;
  } else if (key == "keep-running") {
    s->keep_running = true;
  } else if (key == "interface") {
    if (!need()) return false;
    s->interface = value;
  } else if (key == "read") {
    if (!need()) return false;
    s->read_file = value;
  } else if (key == "filter") {
    if (!need()) return false;
    s->filter = value;
  } else if (key == "listen") {
    if (!need()) return false;
    s->listen = value;
  } else if (key == "port-file") {
    if (!need()) return false;
    s->port_file = value;
  } else if (key == "audio-root") {
    if (!need()) return false;
    s->recorder.audio_root = value;
  } else if (key == "buffer-mb" || key == "max-recordings" || key == "jitter-ms") {
    if (!need()) return false;
    long high = key == "jitter-ms" ? 10000 : key == "buffer-mb" ? 4096 : 1000000;
    if (!ParseNumber(value, key == "jitter-ms" ? 20 : key == "buffer-mb" ? 1 : 0, high, &number)) {
      *error = "bad value for " + key + ": " + value;
      return false;
    }
    if (key == "buffer-mb") s->buffer_mb = static_cast<int>(number);
    if (key == "max-recordings") s->recorder.max_recordings = static_cast<size_t>(number);
    if (key == "jitter-ms") s->recorder.jitter_ms = static_cast<int>(number);
  } else if (key == "phone" || key == "record") {
    if (!need()) return false;
    std::string first, second;
    if (!SplitPair(value, &first, &second)) {
      *error = "option " + key + " wants EXTENSION=" + (key == "phone" ? "ADDRESS" : "FILE");
      return false;
    }
    if (key == "record") {
      s->records.emplace_back(first, second);
    } else if (!ParseIpAddress(second, &s->recorder.phones[first])) {
      *error = "not an IP address: " + second;
      return false;
    }
  } else {
    *error = "unknown option " + key;
    return false;
  }
  return true;
}

bool ReadConfigFile(const std::string& path, ProgramSettings* s, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string key = Trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    if (!Apply(s, key, value, eq != std::string::npos, error)) {
      *error = path + ":" + std::to_string(number) + ": " + *error;
      return false;
    }
  }
  return true;
}

}  // namespace

const char* ProgramUsage() {
  return "usage: pqtal-recorder [--config FILE] (--interface IF | --read FILE [--realtime]\n"
         "         [--keep-running]) [--filter EXPR] [--buffer-mb N] [--listen HOST:PORT]\n"
         "         [--port-file FILE] [--audio-root DIR] [--max-recordings N] [--jitter-ms N]\n"
         "         [--phone EXT=ADDRESS]... [--record EXT=FILE]...\n";
}

bool ParseProgramSettings(int argc, char** argv, ProgramSettings* settings, bool* help,
                          std::string* error) {
  *help = false;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<bool> has_value;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg.rfind("--", 0) != 0) {
      *error = "unexpected argument " + arg;
      return false;
    }
    std::string key = arg.substr(2), value;
    bool with_value = false;
    size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
      with_value = true;
    } else if (key != "realtime" && key != "keep-running" && i + 1 < argc) {
      value = argv[++i];
      with_value = true;
    }
    if (key == "config") {
      if (!with_value || !ReadConfigFile(value, settings, error)) {
        if (!with_value) *error = "option config needs a value";
        return false;
      }
      continue;
    }
    options.emplace_back(key, value);
    has_value.push_back(with_value);
  }
  for (size_t i = 0; i < options.size(); ++i) {
    if (!Apply(settings, options[i].first, options[i].second, has_value[i], error)) return false;
  }
  if (settings->interface.empty() == settings->read_file.empty()) {
    *error = "give exactly one of --interface and --read";
    return false;
  }
  return true;
}

}  // namespace pqtal::recorder
