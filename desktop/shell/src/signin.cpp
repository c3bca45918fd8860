/*
 * Signs the user in through the system browser: a loopback listener waits for a token while the
 * browser shows a checked page, and the planner then collects the token once. begin makes a random
 * state, opens the listener and leaves it to a detached thread, whose outcome is a token kept in
 * SignInFlow, an expiry event or silence. The state ties the steps together: begin returns it, the
 * events repeat it, and take demands it. SignInFlow is shared by the commands and that thread, and
 * holds at most one pending token and the newest listener's cancel flag.
 */
#include "signin.hpp"

#include "curl.hpp"
#include "lib.hpp"
#include "windows.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace dovrane {

// Overwrites any token still waiting, so only the latest sign-in can be collected.
void SignInFlow::keep(std::string state, std::string token) {
  pending.with([&](std::optional<PendingToken>& slot) { slot = PendingToken{std::move(state), std::move(token)}; });
}

std::optional<std::string> SignInFlow::take(std::string_view state) {
  std::optional<std::string> token;
  pending.with([&](std::optional<PendingToken>& slot) {
    // A wrong state leaves the token in place for the right caller. A match moves it out and
    // empties the slot, so a second take with the same state gets nothing.
    if (slot && signin::same_secret(slot->state, state)) {
      token = std::move(slot->token);
      slot.reset();
    }
  });
  return token;
}

void SignInFlow::forget() {
  pending.with([](std::optional<PendingToken>& slot) { slot.reset(); });
}

namespace signin {

namespace {

// Only called once `curl::api()` has answered.
const curl::Api& curl_api() { return *curl::api(); }

// The handle is released through the same function table that created it, so curl::api() must have
// answered before a UrlHandle exists.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_api().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns text allocated by libcurl, which has to go back through curl's own free and not the C++
// one.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_api().free(text); }
};

// None means the part is absent or unreadable, which differs from an empty string; sign_in_page
// relies on that difference for user names and passwords.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  CurlText out;
  if (curl_api().url_get(url, which, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through
// untouched.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What a browser's URL parser does before reading: outer spaces and controls go, and so do
// tabs and line breaks anywhere.
std::string strip_url(std::string_view text) {
  // The cast keeps bytes above 0x7F from counting as controls where char is signed.
  auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && outer(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The scheme of an absolute URL ("[A-Za-z][A-Za-z0-9+.-]*:"), lower-cased, or none.
std::optional<std::string> scheme_of(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return std::nullopt;
  for (char c : text.substr(1, colon - 1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lower(std::string(text.substr(0, colon)));
}

// Consulted only after curl refuses the text, to choose which of two error texts fits.
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the cast a byte such as 0xF0 could be negative and index outside the digits; as
    // unsigned it gives "f0".
    auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

// 32 random bytes become 64 hex digits. A failure is returned as the error text, with no weaker
// source tried instead.
Text new_state() {
  std::array<char, 32> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) return {{}, std::strerror(errno)};
  return {hex(std::string_view(bytes.data(), bytes.size())), {}};
}

Text sign_in_page(std::string_view text, const std::vector<std::string>& allowed_hosts) {
  // Port 0 switches the local http page off, leaving only the https hosts.
  return sign_in_page(text, SignInHosts{allowed_hosts, 0});
}

// Returns the address in a normal form, or an error text. The caller opens the returned text and
// not its own input, so the browser gets what was checked here.
Text sign_in_page(std::string_view text, const SignInHosts& hosts) {
  const auto& allowed_hosts = hosts.https;
  const std::string input = strip_url(text);
  const auto scheme = scheme_of(input);
  if (!scheme) return {{}, std::string(not_url_text)};
  if (!curl::api()) return {{}, "the sign-in page cannot be checked: " + curl::error()};
  UrlHandle url(curl_api().url());
  if (!url) return {{}, std::string(not_url_text)};
  // The flag lets curl parse schemes it does not support, so those reach the host and scheme
  // checks below and are refused there.
  if (curl_api().url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    // A browser takes any other scheme as a URL with an opaque path; only the hierarchical
    // ones must parse here.
    if (!special_scheme(*scheme)) return {{}, std::string(not_web_app_text)};
    return {{}, std::string(not_url_text)};
  }
  // An empty user name or password is no user name or password.
  if (part(url.get(), CURLUPART_USER) == "") curl_api().url_set(url.get(), CURLUPART_USER, nullptr, 0);
  if (part(url.get(), CURLUPART_PASSWORD) == "") curl_api().url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);

  const auto host = part(url.get(), CURLUPART_HOST);
  const std::string lower_host = host ? ascii_lower(*host) : std::string();
  // The host is lower-cased but the list is not, so its entries must already be in lower case, as
  // split_hosts makes them.
  const bool allowed = std::find(allowed_hosts.begin(), allowed_hosts.end(), lower_host) != allowed_hosts.end();
  const std::string scheme_text = ascii_lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
  const bool on_web = scheme_text == "https" && host && allowed;
  const bool on_local = hosts.local_port != 0 && scheme_text == "http" && lower_host == "127.0.0.1" &&
                        part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == std::to_string(hosts.local_port);
  // A user name or password still present here is not empty, and refuses the page even on an
  // allowed host.
  if (!(on_web || on_local) || part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
    return {{}, std::string(not_web_app_text)};
  }
  if (part(url.get(), CURLUPART_PATH) != sign_in_path) return {{}, std::string(not_sign_in_page_text)};
  curl_api().url_set(url.get(), CURLUPART_SCHEME, scheme_text.c_str(), 0);
  curl_api().url_set(url.get(), CURLUPART_HOST, lower_host.c_str(), 0);
  auto written = part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!written) return {{}, std::string(not_url_text)};
  return {std::move(*written), {}};
}

// The state and the listener are made before the flow is touched, so a failure in either leaves an
// earlier sign-in as it was. After that the old token is dropped and the old listener told to
// stop.
Begin begin(SignInFlow& flow, Clock::duration limit, SignInEnds ends) {
  Text state = new_state();
  if (!state.ok()) return {0, {}, state.error};
  Listener listener = listen_loopback();
  if (!listener.socket.valid()) return {0, {}, listener.error};
  auto flag = std::make_shared<std::atomic<bool>>(false);
  flow.forget();
  const bool swapped = flow.cancel.with([&](CancelFlag& held) {
    if (held) held->store(true);  // an earlier listener ends without an event
    held = flag;
  });
  // The flag could not be stored, so cancel could never reach this listener; it is given up before
  // a thread starts.
  if (!swapped) return {0, {}, std::string(unavailable_text)};
  // Detached, so flow and whatever the callbacks refer to must outlive the wait. The thread has
  // its own copy of the state, because the original is moved into the return value.
  std::thread([&flow, socket = std::move(listener.socket), state = state.value, flag, limit,
               ends = std::move(ends)]() mutable {
    ServeOutcome outcome = serve(std::move(socket), state, limit, flag);
    switch (outcome.kind) {
      case ServeOutcome::Kind::Token:
        // The token is stored before ready is called, since the receiver may ask for it as soon as
        // it hears of it.
        flow.keep(state, std::move(outcome.token));
        if (ends.ready) ends.ready(state);
        break;
      case ServeOutcome::Kind::Expired:
        if (ends.expired) ends.expired(state);
        break;
      case ServeOutcome::Kind::Cancelled:
        break;
    }
  }).detach();
  return {listener.port, std::move(state.value), {}};
}

// Drops a token that has already arrived, then raises the flag for a listener still waiting. With
// no sign-in begun it does nothing and still succeeds.
std::string cancel(SignInFlow& flow) {
  flow.forget();
  const bool raised = flow.cancel.with([](CancelFlag& held) {
    if (held) held->store(true);
  });
  return raised ? std::string() : std::string(unavailable_text);
}

// An empty result means success. Only a failure to start, or a bad exit within the settle time, is
// reported.
std::string open_in_browser(const std::string& program, const std::string& url, std::chrono::milliseconds settle) {
  // Copies, because argv needs writable char pointers.
  std::string arg0 = program, arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  // No shell is involved, so characters such as "&" in the URL reach the program unchanged. The
  // error number is the return value, not errno.
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::strerror(rc);
  const auto until = std::chrono::steady_clock::now() + settle;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) return "the browser could not be started (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      return "the browser could not be started (signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    // The child's status can no longer be read, for example because it was already collected; that
    // is not treated as a failed start.
    if (done < 0 && errno != EINTR) return {};
    // A program still running after the settle time counts as started. Some openers exit at once
    // and others stay as the browser itself, so both must pass.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: nobody waits for the browser, but the finished child is reaped so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    auto comma = list.find(',');
    // Trimmed and lower-cased for the comparison in sign_in_page, with empty entries skipped:
    // "A.test, ,b.test" gives "a.test" and "b.test".
    std::string host = ascii_lower(std::string(trim_white_space(list.substr(0, comma))));
    if (!host.empty()) hosts.push_back(std::move(host));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return hosts;
}

const char* wait_override() {
#ifdef DOVRANE_SIGN_IN_TEST_HOOKS
  return std::getenv("DOVRANE_SIGN_IN_WAIT_MS");
#else
  return nullptr;
#endif
}

Settings settings_from_build(const char* wait_ms) {
  Settings settings{split_hosts(DOVRANE_SIGN_IN_HOSTS), DOVRANE_BROWSER, wait_limit, DOVRANE_SIGN_IN_LOCAL_PORT};
  if (wait_ms) {
    auto ms = parse_length(wait_ms);
    // Accepts 1 to 300000 milliseconds, five minutes at most; otherwise the built-in limit stays.
    if (ms && *ms >= 1 && *ms <= 300000) settings.limit = std::chrono::milliseconds(*ms);
  }
  return settings;
}

}  // namespace signin

void install_signin(Shell& shell) { install_signin(shell, signin::settings_from_build()); }

void install_signin(Shell& shell, signin::Settings given) {
  SignInFlow& flow = shell.manage<SignInFlow>();
  // Shared by the handlers that copy the pointer, and const because they may not change it.
  auto settings = std::make_shared<const signin::Settings>(std::move(given));

  shell.handle("begin_sign_in", [&flow, settings](Shell& shell, const Call&) -> Outcome {
    // Both callbacks run on begin's thread, after this command has answered. The ready event
    // carries only the state; the planner fetches the token itself with take_sign_in_token.
    signin::SignInEnds ends{
        [&shell](const std::string& state) {
          shell.emit_to(main_label, "sign-in-ready", Json{{"state", state}});
          windows::show_planner_window(shell);
        },
        [&shell](const std::string& state) { shell.emit_to(main_label, "sign-in-expired", Json{{"state", state}}); },
    };
    signin::Begin begun = signin::begin(flow, settings->limit, std::move(ends));
    if (!begun.error.empty()) return Outcome::error(begun.error);
    Json answer = Json::object();
    answer["port"] = begun.port;
    answer["state"] = begun.state;
    return answer;
  });

  shell.handle("open_sign_in_page", [settings](Shell&, const Call& call) -> Outcome {
    // The address comes from the front end, so it is checked on every call, and only the rewritten
    // form is passed on.
    signin::Text page = signin::sign_in_page(call.string("url"), {settings->allowed_hosts, settings->local_port});
    if (!page.ok()) return Outcome::error(page.error);
    std::string failed = signin::open_in_browser(settings->browser, page.value);
    if (!failed.empty()) return Outcome::error(failed);
    return Outcome();
  });

  // The dispatcher has checked the caller is "main" (the table's guard).
  shell.handle("take_sign_in_token", [&flow](Shell&, const Call& call) -> Outcome {
    auto token = flow.take(call.string("state"));
    // The same error covers a wrong state, a token already taken and one that never came.
    if (!token) return Outcome::error(std::string(signin::no_token_text));
    return Outcome(Json(*token));
  });

  shell.handle("cancel_sign_in", [&flow](Shell&, const Call&) -> Outcome {
    std::string failed = signin::cancel(flow);
    if (!failed.empty()) return Outcome::error(failed);
    return Outcome();
  });
}

}  // namespace dovrane
