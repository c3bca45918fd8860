// The update client over HTTPS (libcurl): https only, redirects included; the system's proxies and
// trust store; the manifest from the endpoints in order, then the archive with its signature check.
#include <memory>
#include <string>

#include "curl.hpp"
#include "updater.hpp"

namespace dovrane::updater {

namespace {

// Asks the update endpoints for a manifest and downloads the archive it names, each through
// https_get, a blocking libcurl request that collects the body in memory under a byte limit.
// HttpsClient::check yields a release, which is then passed to HttpsClient::download; that hands
// out the bytes only after verify has accepted them. Failures travel as text in an `error` field,
// where empty means success. The client's settings do not change after construction.
struct Sink {
  std::string* body;
  std::size_t limit;
  bool over = false;
};

// The limit is tested before appending, so the body never grows past it: with a limit of 100 and
// 90 bytes held, a block of 10 fits and one of 11 sets `over`. https_get needs that flag because
// curl itself reports just a failed write.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->over = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body->append(data, n);
  return n;
}

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

}  // namespace

HttpAnswer https_get(const std::string& url, const HttpOptions& options) {
  HttpAnswer answer;
  if (!is_https(url)) {
    answer.error = url + " is not an https URL";
    return answer;
  }
  const curl::Api* api = curl::api();
  if (!api) {
    answer.error = "the HTTP client could not start: " + curl::error();
    return answer;
  }
  std::unique_ptr<CURL, decltype(api->easy_cleanup)> curl(api->easy_init(), api->easy_cleanup);
  if (!curl) {
    answer.error = "the HTTP client could not start";
    return answer;
  }
  char error[CURL_ERROR_SIZE] = {};
  Sink sink{&answer.body, options.max_bytes};
  CURL* c = curl.get();
  api->easy_setopt(c, CURLOPT_URL, url.c_str());
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  api->easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  api->easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Connecting gets at most 30 s of the whole time: a 600 s download still gives up on an
  // unreachable host after 30 s, and a 10 s limit applies to both.
  api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<std::int64_t>(options.timeout.count(), 30000)));
  // Keeps curl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  api->easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
  api->easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (options.ca_file) api->easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());

  CURLcode code = api->easy_perform(c);
  if (code != CURLE_OK) {
    // After a redirect the effective URL is the one that was refused.
    char* redirect = nullptr;
    api->easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &redirect);
    // Tested first, because the size limit otherwise shows up as a plain write error.
    if (sink.over)
      answer.error = url + " answered more than " + std::to_string(options.max_bytes) + " bytes";
    else if (code == CURLE_UNSUPPORTED_PROTOCOL && redirect && url != redirect && !is_https(redirect))
      answer.error = url + " redirected to " + redirect + ", which is not https";
    else if (code == CURLE_UNSUPPORTED_PROTOCOL)
      answer.error = url + " is not an https URL";
    else
      answer.error = url + ": " + (error[0] ? std::string(error) : std::string(api->easy_strerror(code)));
    // Drops what arrived before the failure, so a caller never sees a partial body beside an
    // error.
    answer.body.clear();
    return answer;
  }
  // A status such as 404 is not an error at this level: `error` stays empty, and callers must
  // check the status themselves.
  api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

namespace {

class HttpsClient final : public UpdateClient {
 public:
  explicit HttpsClient(ClientSettings settings) : s_(std::move(settings)) {}

  Checked check() override {
    Checked out;
    // Stands only if there are no endpoints; each failure below overwrites it, so the last
    // endpoint's text is the one reported.
    out.error = "no update endpoint answered";
    for (const auto& endpoint : s_.endpoints) {
      HttpOptions o = options(s_.request_timeout, max_manifest_bytes);
      HttpAnswer a = https_get(endpoint, o);
      if (!a.error.empty()) {
        out.error = a.error;
        continue;
      }
      if (a.status == 204) return {};  // the server says there is no release
      if (a.status < 200 || a.status > 299) {
        out.error = endpoint + " answered HTTP " + std::to_string(a.status);
        continue;
      }
      auto parsed = parse_manifest(a.body, s_.platform);
      if (auto* e = std::get_if<std::string>(&parsed)) {
        out.error = endpoint + ": " + *e;
        continue;
      }
      Release& r = std::get<Release>(parsed);
      auto offered = parse_semver(r.version);
      // The first manifest that parses decides, and later endpoints are not asked. With 1.2.0
      // running, an offer of 1.2.0 compares as 0 and counts as no release, as does a version that
      // cannot be parsed.
      if (!offered || compare_versions(*offered, s_.running) <= 0) return {};
      return {std::move(r), {}};
    }
    return out;
  }

  Downloaded download(const Release& release) override {
    Downloaded out;
    if (!is_https(release.url)) {
      out.error = "the archive URL " + release.url + " is not https";
      return out;
    }
    HttpOptions o = options(std::chrono::duration_cast<std::chrono::milliseconds>(release.download_timeout),
                            max_archive_bytes);
    HttpAnswer a = https_get(release.url, o);
    if (!a.error.empty()) {
      out.error = a.error;
      return out;
    }
    if (a.status < 200 || a.status > 299) {
      out.error = release.url + " answered HTTP " + std::to_string(a.status);
      return out;
    }
    // Only a view of `a.body`, so the body may be moved out no earlier than after verify.
    std::span<const unsigned char> data(reinterpret_cast<const unsigned char*>(a.body.data()), a.body.size());
    if (auto e = verify(s_.key, release.signature, data,
                        s_.require_signed_version ? std::optional<std::string>(release.version) : std::nullopt)) {
      out.error = *e;
      return out;
    }
    out.bytes = std::move(a.body);
    return out;
  }

 private:
  HttpOptions options(std::chrono::milliseconds timeout, std::size_t max) const {
    HttpOptions o;
    o.timeout = timeout;
    o.max_bytes = max;
    o.ca_file = s_.ca_file;
    o.user_agent = s_.user_agent;
    return o;
  }

  ClientSettings s_;
};

}  // namespace

std::unique_ptr<UpdateClient> https_client(ClientSettings settings) {
  return std::make_unique<HttpsClient>(std::move(settings));
}

}  // namespace dovrane::updater
