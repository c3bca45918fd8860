// The loopback listener that receives the browser sign-in's result: one HTTP form POST to
// "/callback" on 127.0.0.1, answered and closed, one connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace dovrane::signin {

using Clock = std::chrono::steady_clock;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::chrono::milliseconds idle_sleep{25};
inline constexpr std::chrono::seconds connection_time{3};
inline constexpr std::size_t read_size = 4096;
inline constexpr std::size_t initial_buffer = 2048;
inline constexpr std::size_t largest_request = 16384;
inline constexpr std::size_t most_drained = 262144;
inline constexpr std::size_t longest_token = 8192;

inline constexpr std::string_view status_ok = "200 OK";
inline constexpr std::string_view status_bad_request = "400 Bad Request";
inline constexpr std::string_view status_not_found = "404 Not Found";
inline constexpr std::string_view status_method = "405 Method Not Allowed";
inline constexpr std::string_view status_too_large = "413 Payload Too Large";
inline constexpr std::string_view type_html = "text/html; charset=utf-8";
inline constexpr std::string_view type_text = "text/plain; charset=utf-8";

// An owned socket descriptor, closed when it goes away.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// A TCP listener bound to 127.0.0.1 on a port the system chooses, or the system's error text.
struct Listener {
  Socket socket;
  std::uint16_t port = 0;
  std::string error;  // set when socket is not valid
};
Listener listen_loopback();

struct ServeOutcome {
  enum class Kind { Token, Expired, Cancelled };
  Kind kind = Kind::Expired;
  std::string token;  // the accepted token, for Kind::Token only
};

// Blocking; owns and closes the listener. Stops at the first request that carries the expected
// state and a well-formed token, when the limit passes, or when the cancel flag is raised.
ServeOutcome serve(Socket listener, std::string expected_state, Clock::duration limit, CancelFlag cancel);

// Reads once with a timeout of what is left until the deadline; none on time-out, failure or end.
std::optional<std::size_t> read_until(int connection, std::span<char, read_size> buffer,
                                      Clock::time_point deadline);
// Writes the response head and body; write failures are ignored.
void respond(int connection, std::string_view status, std::string_view content_type, std::string_view body);

using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs parse_form(std::string_view body);
std::string percent_decode(std::string_view text);
std::optional<std::string> field(const FormPairs& pairs, std::string_view name);
std::string done_page(std::optional<std::string_view> lang);

// Pure pieces of the request handling, kept apart so they can be tested as tables.
bool valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);  // each invalid sequence becomes U+FFFD
std::string_view trim_white_space(std::string_view text);
std::optional<std::uint64_t> parse_length(std::string_view text);  // "+"? digits, no overflow
// The declared body length of a head (0 without the header); none for a malformed value.
std::optional<std::uint64_t> content_length(std::string_view head);
bool exceeds_limit(std::size_t head_length, std::uint64_t body_length);
// Equal and not empty, comparing every byte so the time does not tell where they differ.
bool same_secret(std::string_view expected, std::string_view given);
bool is_token(std::string_view text);
bool is_loopback(const sockaddr* address);

// The answer to a complete request (head without its end marker, body cut to its length).
struct Verdict {
  std::string_view status;  // one of the status texts above
  std::string token;        // set when accepted
  std::optional<std::string> lang;
  bool accepted() const { return status == status_ok; }
};
Verdict judge_request(std::string_view head, std::string_view body, std::string_view expected_state);

}  // namespace dovrane::signin
