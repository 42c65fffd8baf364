// DynamicLibrary: a shared library loaded at run time, unloaded when the
// object goes away (dlopen/dlclose).
//
// Libraries are named as the rest of the system names them: "X.dll" stands
// for "libX.so" here. A name without a directory is looked for first in the
// directory of the running program, then wherever the dynamic loader looks
// (LD_LIBRARY_PATH, the cache, the system directories). A name with a
// directory is opened as given.
//
// Symbols are bound at load time (RTLD_NOW), so a library with unresolved
// references fails to load rather than failing later in a call. Symbols are
// kept local to the library (RTLD_LOCAL).
//
// A DynamicLibrary is movable, not copyable. Symbol may be called from any
// thread; the addresses it returns are valid while the object lives.

#ifndef PQTAL_PLATFORM_DYNAMIC_LIBRARY_H_
#define PQTAL_PLATFORM_DYNAMIC_LIBRARY_H_

#include <optional>
#include <string>
#include <string_view>

namespace pqtal::platform {

class DynamicLibrary {
 public:
  // Loads `name`. On failure returns nothing and, if `error` is given,
  // describes every place tried.
  static std::optional<DynamicLibrary> Open(std::string_view name, std::string* error = nullptr);

  // "X.dll" (any case of ".dll") becomes "libX.so"; a name with a
  // directory keeps it ("dir/X.dll" becomes "dir/libX.so"); other names
  // are returned unchanged.
  static std::string PlatformFileName(std::string_view name);

  // The directory of the running program, without trailing '/'; empty if
  // it cannot be found.
  static std::string ProgramDirectory();

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // The address of the exported symbol `name`, or nullptr if the library
  // does not export it.
  void* Symbol(const char* name) const;

  // The path the library was loaded from.
  const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void Close() noexcept;

  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_DYNAMIC_LIBRARY_H_
