/*
 * Receives the result of a browser sign-in on a loopback port and picks the token out of a small
 * HTTP form post. listen_loopback runs first and gives its caller the socket and port; serve then
 * takes over the socket and polls it until a token, the deadline or a cancel. Loopback connections
 * go through handle_connection, which gathers head and body under one deadline, lets judge_request
 * decide and writes the answer before the socket is closed. judge_request and the parsing helpers
 * below it work on text alone, without touching a socket. The cancel flag is the one piece of
 * state shared with the caller while serve runs.
 */
#include "signin_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

namespace dovrane::signin {

namespace {

constexpr std::string_view head_end = "\r\n\r\n";
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `at`, or 0 with `consumed` set to the bytes of the
// maximal invalid prefix (at least 1), so decoding stays in step with the usual replacement rule.
std::size_t utf8_sequence(std::string_view s, std::size_t at, std::size_t& consumed) {
  auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return 1;
  int need = 0;
  // The range lo..hi applies to the first continuation byte only. Narrowing it after E0, ED, F0
  // and F4 shuts out overlong forms, surrogates and values above U+10FFFF: ED A0 80 fails at A0
  // because hi is 9F there.
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t j = at + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) break;
    auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) break;
    // Bytes after the first continuation byte have the full range again.
    lo = 0x80, hi = 0xBF;
  }
  if (j - at == static_cast<std::size_t>(need) + 1) return j - at;
  // A cut-off sequence counts as one unit: for E2 82 41, j stops at the 41, consumed is 2 and
  // decoding resumes at the letter A.
  consumed = j - at;
  return 0;
}

// Decodes one code point of valid UTF-8 at `at` and says how many bytes it took.
char32_t code_point(std::string_view s, std::size_t at, std::size_t& length) {
  std::size_t ignored = 0;
  length = utf8_sequence(s, at, ignored);
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
  switch (length) {
    case 1: return b(0);
    // Example: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // The length must not stay 0 for an invalid byte, or the loops in trim_white_space would never
    // move on.
    default: length = 1; return 0xFFFD;
  }
}

// Takes a whole code point because a byte test would misfire: A0 alone is a space here, but it is
// also the second byte of "à" (C3 A0).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only A-Z, so the result does not depend on the locale. The size test must come first,
// since the loop uses a's length to index b.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Splits the duration into seconds and microseconds: 1.5 s becomes {1, 500000}. Anything below one
// microsecond, negative values included, is raised to 1.
timeval to_timeval(Clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 1) us = 1;  // a zero timeout would mean "wait for ever"
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // away into an error return; without it SIGPIPE could end the whole process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer(int fd, std::string_view status) { respond(fd, status, type_text, status); }

// After a 413 the client may still be sending its body; reading it off before the close keeps
// the kernel from resetting the connection before the client has seen the answer.
void answer_too_large(int fd, Clock::time_point deadline) {
  answer(fd, status_too_large);
  ::shutdown(fd, SHUT_WR);
  std::array<char, read_size> sink{};
  std::size_t drained = 0;
  // Two bounds end the draining: the byte count and the connection's own deadline, which is not
  // renewed here. The last read may carry the count past most_drained by less than one chunk.
  while (drained < most_drained) {
    auto n = read_until(fd, sink, deadline);
    if (!n) break;
    drained += *n;
  }
}

// Serves one connection; the token when it carried a good callback.
std::optional<std::string> handle_connection(int fd, std::string_view expected_state) {
  // One deadline covers head, body and draining, so a client that sends a byte at a time cannot
  // extend its turn and hold up the single accept loop.
  const auto deadline = Clock::now() + connection_time;
  int flags = ::fcntl(fd, F_GETFL);
  // read_until relies on a blocking recv with a timeout. On a non-blocking socket recv would fail
  // at once when no data is there yet, and the request would be answered with a 400.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval write_timeout = to_timeval(connection_time);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write_timeout, sizeof write_timeout);

  std::string request;
  request.reserve(initial_buffer);
  std::array<char, read_size> chunk{};
  std::size_t marker = std::string::npos;
  while (true) {
    auto n = read_until(fd, chunk, deadline);
    if (!n) {
      answer(fd, status_bad_request);
      return std::nullopt;
    }
    request.append(chunk.data(), *n);
    // The search starts from the front each time because the marker can be split between two
    // reads.
    if (request.size() >= head_end.size()) marker = request.find(head_end);
    if (marker != std::string::npos) break;
    // Checked after the search, so a head that ends within the chunk crossing the limit leaves the
    // loop and is measured by exceeds_limit instead.
    if (request.size() > largest_request) {
      answer_too_large(fd, deadline);
      return std::nullopt;
    }
  }

  const std::string head = request.substr(0, marker);
  if (!valid_utf8(head)) {
    answer(fd, status_bad_request);
    return std::nullopt;
  }
  const auto length = content_length(head);
  if (!length) {
    answer(fd, status_bad_request);
    return std::nullopt;
  }
  // Must come before the body is read: it bounds the loop below, and it keeps the later cast of
  // the length to size_t from losing bits.
  if (exceeds_limit(head.size(), *length)) {
    answer_too_large(fd, deadline);
    return std::nullopt;
  }
  // The read that completed the head may already hold some or all of the body.
  std::string body = request.substr(marker + head_end.size());
  while (body.size() < *length) {
    auto n = read_until(fd, chunk, deadline);
    if (!n) {
      answer(fd, status_bad_request);
      return std::nullopt;
    }
    body.append(chunk.data(), *n);
  }
  // Bytes sent beyond the declared length are dropped, so they cannot become part of the last form
  // field.
  body.resize(static_cast<std::size_t>(*length));

  Verdict verdict = judge_request(head, body, expected_state);
  if (!verdict.accepted()) {
    answer(fd, verdict.status);
    return std::nullopt;
  }
  respond(fd, status_ok, type_html, done_page(verdict.lang));
  return std::move(verdict.token);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without the self-check, close() would release the descriptor that is about to be kept.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Socket::~Socket() { close(); }

// May be called repeatedly: fd_ becomes -1, so the destructor does not close a number the system
// may have given to another file since.
void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Listener listen_loopback() {
  Listener result;
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    result.error = std::strerror(errno);
    return result;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
  // address.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd(), 128) != 0 ||
      ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is read here, before the destructor of s closes the descriptor and possibly changes
    // it.
    result.error = std::strerror(errno);
    return result;
  }
  result.port = ntohs(address.sin_port);
  result.socket = std::move(s);
  return result;
}

ServeOutcome serve(Socket listener, std::string expected_state, Clock::duration limit, CancelFlag cancel) {
  using Kind = ServeOutcome::Kind;
  const auto deadline = Clock::now() + limit;
  auto cancelled = [&] { return cancel && cancel->load(); };
  int flags = ::fcntl(listener.fd(), F_GETFL);
  // accept must not block, or neither the deadline nor the cancel flag would be looked at while
  // nobody connects. If the mode cannot be set, the outcome is Expired.
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return {Kind::Expired, {}};
  if (cancelled()) return {Kind::Cancelled, {}};
  while (true) {
    if (Clock::now() >= deadline) return {Kind::Expired, {}};
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    Socket connection(::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
    if (!connection.valid()) {
      // Any accept failure, not just an empty queue, leads to this pause, which keeps the loop
      // from spinning. When idle, a cancel is noticed after about 25 ms.
      std::this_thread::sleep_for(idle_sleep);
    } else if (is_loopback(reinterpret_cast<sockaddr*>(&peer))) {
      // A token returns before the flag is looked at again, so it wins over a cancel raised while
      // this connection was served. A rejected request just leads to the next round.
      if (auto token = handle_connection(connection.fd(), expected_state)) return {Kind::Token, std::move(*token)};
    }
    connection.close();
    if (cancelled()) return {Kind::Cancelled, {}};
  }
}

std::optional<std::size_t> read_until(int connection, std::span<char, read_size> buffer,
                                      Clock::time_point deadline) {
  while (true) {
    // Worked out anew on each pass, so a recv interrupted by a signal resumes with the time left,
    // not with a full timeout.
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return std::nullopt;
    timeval timeout = to_timeval(left);
    if (::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return std::nullopt;
    ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }
}

// Status and content type go into the head unchanged, so they must not contain line breaks.
// Content-Length counts bytes, not characters, which matters for the Korean and Japanese pages.
void respond(int connection, std::string_view status, std::string_view content_type, std::string_view body) {
  std::string message;
  message.reserve(256 + body.size());
  message.append("HTTP/1.1 ").append(status).append("\r\n");
  message.append("Content-Type: ").append(content_type).append("\r\n");
  message.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  message.append("Cache-Control: no-store\r\n");
  message.append("Referrer-Policy: no-referrer\r\n");
  message.append("X-Content-Type-Options: nosniff\r\n");
  message.append("Connection: close\r\n\r\n");
  message.append(body);
  write_all(connection, message);
}

// Splits at & and = before decoding, so an escaped %26 or %3D stays inside its value. "a=1&&b"
// gives (a, 1) and (b, empty); "k=x=y" gives k the value "x=y".
FormPairs parse_form(std::string_view body) {
  FormPairs pairs;
  while (true) {
    auto amp = body.find('&');
    std::string_view piece = body.substr(0, amp);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(percent_decode(piece), std::string());
      } else {
        pairs.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A % without two hex digits after it is kept as it stands: "100%" comes out unchanged, while
    // "%4A" becomes 4 * 16 + 10 = 74, the letter J.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else if (c == '+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  // UTF-8 is checked only once all bytes are gathered, since one character can span several
  // escapes, such as %C3%A9.
  return utf8_lossy(bytes);
}

// With repeated names the first pair wins. A name sent without a value gives an empty string,
// which differs from none.
std::optional<std::string> field(const FormPairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The requested language only selects among fixed texts and is not copied into the page; a missing
// or unknown one gives English.
std::string done_page(std::optional<std::string_view> lang) {
  std::string_view code = "en";
  std::string_view message = "You can go back to Dovrane now. You can close this tab.";
  if (lang == "ko") {
    code = "ko";
    message = "이제 Dovrane로 돌아가세요. 이 탭은 닫아도 돼요.";
  } else if (lang == "ja") {
    code = "ja";
    message = "Dovraneに戻ってください。このタブは閉じてもかまいません。";
  }
  std::string page = "<!DOCTYPE html><html lang=\"";
  page.append(code);
  page.append(
      "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
      "<title>Dovrane</title></head><body style=\"font:16px -apple-system,system-ui,sans-serif;"
      "margin:20vh auto;max-width:28em;padding:0 16px;text-align:center\"><p>");
  page.append(message);
  page.append("</p></body></html>");
  return page;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed = 0;
    std::size_t n = utf8_sequence(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed = 0;
    std::size_t n = utf8_sequence(bytes, i, consumed);
    if (n == 0) {
      out.append(replacement);
      // consumed is at least 1, so the loop always advances.
      i += consumed;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: walk forward over white-space code points.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t n = 0;
    char32_t c = code_point(text, start, n);
    if (!is_white_space(c)) break;
    start += n;
  }
  text.remove_prefix(start);
  // Trailing: find the end of the last code point that is not white space.
  std::size_t end = 0;
  // UTF-8 is decoded front to back, so the end is found by a forward scan that remembers where the
  // last non-space ended. Text of white space alone leaves end at 0 and gives an empty view.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    char32_t c = code_point(text, i, n);
    i += n;
    if (!is_white_space(c)) end = i;
  }
  return text.substr(0, end);
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
    // further 5 still fits as the largest 64-bit value, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> content_length(std::string_view head) {
  std::uint64_t length = 0;
  bool first = true;
  while (true) {
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    // The first line is the request line, not a header, and is skipped.
    if (!first) {
      auto colon = line.find(':');
      if (colon != std::string_view::npos && ascii_iequals(trim_white_space(line.substr(0, colon)), "content-length")) {
        auto value = parse_length(trim_white_space(line.substr(colon + 1)));
        if (!value) return std::nullopt;
        // No early exit: a later header of the same name replaces this value, and a malformed one
        // still makes the whole result none.
        length = *value;
      }
    }
    first = false;
    if (eol == std::string_view::npos) break;
    head.remove_prefix(eol + 2);
  }
  return length;
}

bool exceeds_limit(std::size_t head_length, std::uint64_t body_length) {
  std::uint64_t fixed = static_cast<std::uint64_t>(head_length) + head_end.size();
  if (fixed > largest_request) return true;
  // Subtracts instead of adding, so a huge declared length cannot wrap round. With a head of 380
  // bytes, fixed is 384 and a body of up to 16000 bytes passes.
  return body_length > largest_request - fixed;
}

bool same_secret(std::string_view expected, std::string_view given) {
  // An empty expected state matches nothing, not even an empty given one. A difference in length
  // returns early, so only the content is compared in constant time.
  if (expected.empty() || expected.size() != given.size()) return false;
  // volatile keeps the compiler from shortening the loop once a difference is found.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference = difference | static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

// Runs on the decoded value, so a replacement character left by broken UTF-8 is refused here like
// any other byte outside the set.
bool is_token(std::string_view text) {
  if (text.empty() || text.size() > longest_token) return false;
  for (char c : text) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
  }
  return false;
}

// The order of checks sets the status: a malformed request line gives 400, then a wrong method
// 405, then a wrong path 404, and the form is parsed only after these.
Verdict judge_request(std::string_view head, std::string_view body, std::string_view expected_state) {
  std::string_view line = head.substr(0, head.find("\r\n"));
  auto first = line.find(' ');
  if (first == std::string_view::npos) return {status_bad_request, {}, {}};
  std::string_view method = line.substr(0, first);
  std::string_view rest = line.substr(first + 1);
  auto second = rest.find(' ');
  if (second == std::string_view::npos) return {status_bad_request, {}, {}};
  std::string_view target = rest.substr(0, second);
  std::string_view version = rest.substr(second + 1);
  // Text after a further space in the request line is ignored.
  version = version.substr(0, version.find(' '));
  if (version.size() < 5 || !version.starts_with("HTTP/")) return {status_bad_request, {}, {}};
  if (method != "POST") return {status_method, {}, {}};
  // An exact match, so "/callback?x=1" or "/callback/" gets a 404.
  if (target != "/callback") return {status_not_found, {}, {}};

  const FormPairs pairs = parse_form(utf8_lossy(body));
  auto state = field(pairs, "state");
  // The state is checked before the token is looked at; a missing state and a wrong one get the
  // same answer.
  if (!state || !same_secret(expected_state, *state)) return {status_bad_request, {}, {}};
  auto token = field(pairs, "token");
  if (!token || !is_token(*token)) return {status_bad_request, {}, {}};
  return {status_ok, std::move(*token), field(pairs, "lang")};
}

}  // namespace dovrane::signin
