/*
 * Opens libcurl at run time on first use, binds its functions into one table and then runs the
 * global set-up. Both results sit in function-local statics, so a failure is kept too and not
 * tried again. Either accessor triggers the loading; callers test api() for null and then read
 * error().
 */
#include "curl.hpp"

#include "dovrane/platform/library.hpp"

namespace dovrane::curl {

namespace {

struct Loaded {
  const Api* api = nullptr;
  std::string error;
};

const Loaded& loaded() {
  static const auto functions = platform::open_library<Api>("libcurl.so.4", [](auto& lib, Api& a) {
    // The chain stops at the first bind that yields false, so a partly filled table does not count
    // as success.
    return lib.bind(a.global_init, "curl_global_init") && lib.bind(a.easy_init, "curl_easy_init") &&
           lib.bind(a.easy_cleanup, "curl_easy_cleanup") && lib.bind(a.easy_setopt, "curl_easy_setopt") &&
           lib.bind(a.easy_perform, "curl_easy_perform") && lib.bind(a.easy_getinfo, "curl_easy_getinfo") &&
           lib.bind(a.easy_strerror, "curl_easy_strerror") && lib.bind(a.url, "curl_url") &&
           lib.bind(a.url_cleanup, "curl_url_cleanup") && lib.bind(a.url_get, "curl_url_get") &&
           lib.bind(a.url_set, "curl_url_set") && lib.bind(a.free, "curl_free");
  });
  // The global set-up runs once, before any other call (a function-local static starts once).
  static const Loaded once = [] {
    Loaded out;
    const Api* a = functions.get();
    if (!a) {
      out.error = functions.error;
      return out;
    }
    // On failure the table pointer stays null, so no caller gets functions whose global set-up did
    // not succeed.
    if (CURLcode code = a->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      out.error = std::string("libcurl could not start: ") + a->easy_strerror(code);
      return out;
    }
    out.api = a;
    return out;
  }();
  return once;
}

}  // namespace

const Api* api() { return loaded().api; }

const std::string& error() { return loaded().error; }

}  // namespace dovrane::curl
