// pqtal-web: the supervisors' web page, a read-only CORBA client of
// PQTalSvr that serves HTTP (HTTPS with a certificate).
//
//   pqtal-web serve --users FILE [--audio-dir DIR] [--static DIR] [--listen ADDR]
//                   [--port N] [--cert FILE --key FILE] [--ior REF] [--timeout S]
//   pqtal-web adduser NAME --users FILE     (the password: first line of stdin)
//
// serve prints "pqtal-web: listening on http(s)://ADDR:PORT/" once it
// accepts connections (port 0 picks a free one) and runs until SIGINT or
// SIGTERM. Recordings are served from --audio-dir, by default the server's
// own registry value "Audio Directory". Exit codes: 0 done, 1 failure, 2 bad
// command line.

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/control_signals.h"
#include "platform/file.h"
#include "platform/process.h"
#include "common/registry/reg_key.h"
#include "tools/pqtal-web/server_link.h"
#include "tools/pqtal-web/users.h"
#include "tools/pqtal-web/web_app.h"
#include "tools/pqtal/arguments.h"

namespace pqtal::web {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: pqtal-web serve --users FILE [--audio-dir DIR] [--static DIR] [--listen ADDR]\n"
    "                       [--port N] [--cert FILE --key FILE] [--ior REF] [--timeout S]\n"
    "       pqtal-web adduser NAME --users FILE   (the password is read from standard input)\n";

int Usage(const std::string& message) {
  std::cerr << "pqtal-web: " << message << "\n" << kUsage;
  return kExitUsage;
}

// The page's files: beside an installed program in ../share/pqtal/web.
std::string DefaultStaticDir() {
  const std::string program = platform::ExecutablePath();
  return platform::DirectoryOf(platform::DirectoryOf(program)) + "/share/pqtal/web";
}

// The server's own "Audio Directory" (registry, Setup key); empty when it
// is not set.
std::string RegistryAudioDirectory() {
  BvkStd::BRegKey key;
  BvkStd::BWString value;
  if (key.Open(HKEY_LOCAL_MACHINE,
               BvkStd::BWString("SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Setup"),
               KEY_READ) != 0 ||
      key.QueryString(BvkStd::BWString("Audio Directory"), value) != 0) {
    return {};
  }
  return value.ToUTF8();
}

int AddUser(const std::vector<std::string>& args) {
  std::string name, users_file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--users" && i + 1 < args.size()) {
      users_file = args[++i];
    } else if (name.empty() && !args[i].empty() && args[i][0] != '-') {
      name = args[i];
    } else {
      return Usage("unexpected argument " + args[i]);
    }
  }
  if (name.empty() || users_file.empty()) return Usage("adduser needs NAME and --users FILE");
  if (!IsValidUserName(name)) {
    return Usage("a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::cerr << "pqtal-web: no password on standard input\n";
    return kExitFailure;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string error;
  if (!UserFile::SetPassword(users_file, name, password, &error)) {
    std::cerr << "pqtal-web: " << error << "\n";
    return kExitFailure;
  }
  std::cout << "pqtal-web: user " << name << " set in " << users_file << "\n";
  return 0;
}

int Serve(const std::vector<std::string>& args) {
  WebSettings settings;
  std::string listen = "127.0.0.1", cert, key;
  std::optional<std::string> ior;
  int64_t port = 59080, timeout = 30;
  settings.static_dir = DefaultStaticDir();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) return Usage(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--users") {
      settings.users_file = value;
    } else if (option == "--audio-dir") {
      settings.audio_dir = value;
    } else if (option == "--static") {
      settings.static_dir = value;
    } else if (option == "--listen") {
      listen = value;
    } else if (option == "--port") {
      if (!client::ParseInteger(value, 0, 65535, &port)) return Usage("--port is 0 to 65535");
    } else if (option == "--timeout") {
      if (!client::ParseInteger(value, 1, 3600, &timeout)) return Usage("--timeout is 1 to 3600");
    } else if (option == "--cert") {
      cert = value;
    } else if (option == "--key") {
      key = value;
    } else if (option == "--ior") {
      ior = value;
    } else {
      return Usage("unknown option " + option);
    }
  }
  if (settings.users_file.empty()) return Usage("--users FILE is required");
  if (settings.audio_dir.empty()) settings.audio_dir = RegistryAudioDirectory();
  if (settings.audio_dir.empty()) {
    return Usage("--audio-dir DIR is required when the registry has no \"Audio Directory\"");
  }
  if (cert.empty() != key.empty()) return Usage("--cert and --key go together");
  platform::FileStatus status;
  if (!platform::GetFileStatus(settings.static_dir + "/index.html", &status)) {
    std::cerr << "pqtal-web: the page's files are not in " << settings.static_dir
              << " (--static DIR)\n";
    return kExitFailure;
  }
  UserFile users;
  std::string error;
  if (!UserFile::Load(settings.users_file, &users, &error)) {
    std::cerr << "pqtal-web: " << error << "\n";
    return kExitFailure;
  }
  if (users.empty()) {
    std::cerr << "pqtal-web: note: " << settings.users_file
              << " has no users yet (pqtal-web adduser NAME --users FILE)\n";
  }

  // SIGINT and SIGTERM end the service: blocked here, before any thread
  // starts, and awaited by one thread below.
  platform::IgnoreBrokenPipe();
  platform::UniqueFd stop_signals = platform::TakeStopSignals();
  if (!stop_signals.valid()) {
    std::cerr << "pqtal-web: cannot take the stop signals: " << std::strerror(errno) << "\n";
    return kExitFailure;
  }

  std::unique_ptr<httplib::Server> server;
  if (!cert.empty()) {
    settings.secure_cookie = true;
    auto tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!tls->is_valid()) {
      std::cerr << "pqtal-web: cannot use the certificate " << cert << " with the key " << key
                << "\n";
      return kExitFailure;
    }
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  ServerLink link(ior, static_cast<uint32_t>(timeout));
  WebApp app(settings, link);
  app.Install(*server);

  int bound = static_cast<int>(port);
  if (port == 0) {
    bound = server->bind_to_any_port(listen);
  } else if (!server->bind_to_port(listen, bound)) {
    bound = -1;
  }
  if (bound < 0) {
    std::cerr << "pqtal-web: cannot listen on " << listen << " port " << port << ": "
              << std::strerror(errno) << "\n";
    return kExitFailure;
  }
  std::thread stopper([&server, &stop_signals] {
    platform::WaitReadable(stop_signals.get(), -1);
    server->stop();
  });
  const std::string host = listen.find(':') != std::string::npos ? "[" + listen + "]" : listen;
  std::cout << "pqtal-web: listening on " << (cert.empty() ? "http" : "https") << "://" << host
            << ":" << bound << "/" << std::endl;
  const bool ok = server->listen_after_bind();
  if (stopper.joinable()) {
    // Ended without a signal (the listening socket failed): wake the
    // stopper with a stop signal of our own, which it only reads.
    if (!ok) std::raise(SIGTERM);
    stopper.join();
  }
  return ok ? 0 : kExitFailure;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "serve") return Serve(args);
  if (command == "adduser") return AddUser(args);
  if (command == "help" || command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  return Usage("unknown command " + command);
}

}  // namespace
}  // namespace pqtal::web

int main(int argc, char** argv) {
  try {
    return pqtal::web::Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "pqtal-web: internal error: " << e.what() << "\n";
    return 1;
  }
}
