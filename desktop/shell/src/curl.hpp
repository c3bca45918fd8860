#pragma once
// libcurl, opened on first use: linked in, it would load (with its TLS, LDAP and SSH libraries)
// before main on every start, for an update check and a sign-in page check that come later.
#include <curl/curl.h>

#include <string>

namespace dovrane::curl {

struct Api {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_set) url_set;
  decltype(&curl_free) free;
};

// The library's functions after its global set-up, or nullptr when it could not be opened.
const Api* api();
// Why api() is nullptr.
const std::string& error();

}  // namespace dovrane::curl
