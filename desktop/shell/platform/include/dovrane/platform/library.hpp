#pragma once
// A system library opened when a feature first needs it. A library the executable links is loaded,
// with all it depends on, before main on every start; the HTTP client, the menu-bar item and the
// notifications are needed only once the planner is on its way.
#include <dlfcn.h>

#include <optional>
#include <string>

namespace dovrane::platform {

class SystemLibrary {
 public:
  // The library stays loaded for the rest of the process: the functions taken from it are kept.
  explicit SystemLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_ = text(dlerror());
  }

  const std::string& error() const { return error_; }

  // Sets `slot` (declared as `decltype(&name)` from the library's own header) to the function
  // `name`; false, with the error kept, when the library or the function is missing.
  template <typename F>
  bool bind(F& slot, const char* name) {
    slot = nullptr;
    if (!handle_) return false;
    slot = reinterpret_cast<F>(dlsym(handle_, name));
    if (!slot && error_.empty()) error_ = std::string(soname_) + " has no function " + name;
    return slot != nullptr;
  }

 private:
  std::string text(const char* reason) const {
    return reason ? std::string(reason) : std::string(soname_) + " did not open";
  }

  const char* soname_;
  void* handle_;
  std::string error_;
};

// A library's functions, or why they could not be had.
template <typename Api>
struct LibraryFunctions {
  std::optional<Api> api;
  std::string error;
  const Api* get() const { return api ? &*api : nullptr; }
};

// Opens `soname` and fills an `Api` with `bind(library, api)`, which binds each of its functions.
// Callers keep the result in a function-local static, so it happens once, on first use.
template <typename Api, typename Bind>
LibraryFunctions<Api> open_library(const char* soname, Bind bind) {
  SystemLibrary library(soname);
  Api api{};
  LibraryFunctions<Api> out;
  if (bind(library, api)) out.api = api;
  else out.error = library.error();
  return out;
}

}  // namespace dovrane::platform
