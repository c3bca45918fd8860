// Browser sign-in hand-off: a random state, a loopback callback listener per sign-in, the token
// kept until the planner takes it once, and the check of the page the browser may open.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signin_server.hpp"

namespace dovrane {

class Shell;

// A value under a mutex that remembers when a holder left by an exception (the lock is then
// poisoned and `with` refuses to run).
template <class T>
class Guarded {
 public:
  // Runs f(value) under the lock; false when the lock is poisoned.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(f)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

struct PendingToken {
  std::string state;
  std::string token;
};

// Managed state of the sign-in; its two locks are never held together.
class SignInFlow {
 public:
  Guarded<std::optional<PendingToken>> pending;
  Guarded<signin::CancelFlag> cancel;

  void keep(std::string state, std::string token);
  std::optional<std::string> take(std::string_view state);
  void forget();
};

namespace signin {

inline constexpr std::string_view unavailable_text = "sign-in state is unavailable";
inline constexpr std::string_view no_token_text = "no token for this sign-in";
inline constexpr std::string_view not_url_text = "not a URL";
inline constexpr std::string_view not_web_app_text = "only the Dovrane web app may be opened";
inline constexpr std::string_view not_sign_in_page_text = "only the sign-in page may be opened";
inline constexpr std::string_view sign_in_path = "/desktop-sign-in";
inline constexpr std::chrono::seconds wait_limit{300};

// A text result or the error text that explains why there is none.
struct Text {
  std::string value;
  std::string error;
  bool ok() const { return error.empty(); }
};

// 64 lower-case hex digits from 32 bytes of the system's entropy.
Text new_state();
std::string hex(std::string_view bytes);

// Where the sign-in page may be: https on one of the hosts, or, in builds for the local emulators
// only, the local web planner at http://127.0.0.1:<local_port> (0: none).
struct SignInHosts {
  std::vector<std::string> https;
  std::uint16_t local_port = 0;
};

// The URL as the parser writes it when it names the sign-in page on an allowed host.
Text sign_in_page(std::string_view url, const SignInHosts& hosts);
Text sign_in_page(std::string_view url, const std::vector<std::string>& allowed_hosts);

struct Begin {
  std::uint16_t port = 0;
  std::string state;
  std::string error;  // set when nothing was started
};

// How a listener that did not end by cancel is reported; both run on the listener thread.
struct SignInEnds {
  std::function<void(const std::string& state)> ready;    // the token is kept already
  std::function<void(const std::string& state)> expired;
};

// Starts a sign-in: a new state, a loopback listener and its thread; ends any earlier one.
Begin begin(SignInFlow& flow, Clock::duration limit, SignInEnds ends);
// Drops a token not yet taken and stops a waiting listener; an error text or empty.
std::string cancel(SignInFlow& flow);

// Starts `program` with the URL as its one argument, without a shell. An opener that ends with a
// failure within `settle` (a browser refusing to start) is reported; one still running counts as
// started.
inline constexpr std::chrono::milliseconds opener_settle{2000};
std::string open_in_browser(const std::string& program, const std::string& url,
                            std::chrono::milliseconds settle = opener_settle);

// What a build (and, for the wait, a test run) may set.
struct Settings {
  std::vector<std::string> allowed_hosts;  // web-planner host names, lower case
  std::string browser;                     // started with the page's URL; looked up on PATH
  Clock::duration limit = wait_limit;
  std::uint16_t local_port = 0;  // the local web planner's port (emulator builds only)
};
// DOVRANE_SIGN_IN_WAIT_MS in builds that are not for release; always null in a release build.
const char* wait_override();
// The build's settings; a wait of 1 to 300000 ms shortens the wait for tests.
Settings settings_from_build(const char* wait_ms = wait_override());
std::vector<std::string> split_hosts(std::string_view list);

}  // namespace signin

// Registers SignInFlow and the commands begin_sign_in, open_sign_in_page, take_sign_in_token and
// cancel_sign_in.
void install_signin(Shell& shell);
void install_signin(Shell& shell, signin::Settings settings);
}  // namespace dovrane
