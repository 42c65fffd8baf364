#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "common/string/ascii_case.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace pqtal::platform {

namespace {

bool EndsWithDllIgnoringCase(std::string_view name) {
  constexpr std::string_view kSuffix = ".dll";
  if (name.size() <= kSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix.size());
  return BvkStd::EqualsIgnoringAsciiCase(tail, kSuffix);
}

// dlerror's text is per thread and only valid until the next dl call.
std::string LastLoaderError() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown loader error");
}

}  // namespace

std::string DynamicLibrary::PlatformFileName(std::string_view name) {
  if (!EndsWithDllIgnoringCase(name)) return std::string(name);
  const size_t slash = name.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  const std::string_view file = name.substr(directory.size());
  const std::string_view stem = file.substr(0, file.size() - 4);
  std::string result(directory);
  result += "lib";
  result += stem;
  result += ".so";
  return result;
}

std::string DynamicLibrary::ProgramDirectory() {
  std::string path = ExecutablePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  path.resize(slash == 0 ? 1 : slash);
  return path;
}

std::optional<DynamicLibrary> DynamicLibrary::Open(std::string_view name, std::string* error) {
  const std::string file = PlatformFileName(name);
  std::string errors;
  auto try_open = [&](const std::string& candidate) -> void* {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      if (!errors.empty()) errors += "; ";
      errors += LastLoaderError();
    }
    return handle;
  };

  if (file.find('/') != std::string::npos) {
    if (void* handle = try_open(file)) return DynamicLibrary(handle, file);
  } else if (!file.empty()) {
    const std::string directory = ProgramDirectory();
    if (!directory.empty()) {
      const std::string beside_program = directory + "/" + file;
      if (void* handle = try_open(beside_program)) return DynamicLibrary(handle, beside_program);
    }
    if (void* handle = try_open(file)) return DynamicLibrary(handle, file);
  } else {
    errors = "empty library name";
  }
  if (error != nullptr) *error = errors;
  return std::nullopt;
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() { Close(); }

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void DynamicLibrary::Close() noexcept {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace pqtal::platform
