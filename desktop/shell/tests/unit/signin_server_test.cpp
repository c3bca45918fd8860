/*
 * Tests the loopback sign-in listener in two layers. The first calls the parsing and judging
 * functions directly with tables of input and expected output. The second runs serve() on its own
 * thread and talks to it over real TCP connections, comparing whole responses byte for byte. A
 * listener answers refused requests and keeps waiting; it ends with a token, a cancel or its time
 * limit, and its port is then closed. Several tests depend on real deadlines, so their bounds
 * leave room for a slow machine.
 */
#include "signin_server.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dovrane::signin {
namespace {

using namespace std::chrono_literals;

// 64 characters ending in "f", so replacing the last one with "0" gives a wrong state of the right
// length.
const std::string kState = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Builds the exact bytes a response must have. Tests compare complete strings, so a change in
// header order or spelling in the server has to be made here too.
std::string response(std::string_view status, std::string_view type, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff"
         "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// A refusal repeats its status text as the body.
std::string plain(std::string_view status) { return response(status, type_text, status); }

// Content-Length is taken from the body, so it is always right here; tests that need a wrong or
// odd length write their request by hand.
std::string post(std::string_view body, std::string_view line = "POST /callback HTTP/1.1") {
  return std::string(line) + "\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Nothing is encoded: the values go in as given, and `extra` has to bring its own leading "&".
std::string form(std::string_view state, std::string_view token, std::string_view extra = "") {
  return "state=" + std::string(state) + "&token=" + std::string(token) + std::string(extra);
}

// A running listener on its own thread.
struct Server {
  std::uint16_t port = 0;
  // Shared with the serving thread, which holds its own reference.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::future<ServeOutcome> outcome;

  explicit Server(Clock::duration limit = 120s, std::string state = kState) {
    // Listening starts on the calling thread, so the port is known and accepts connections before
    // the constructor returns.
    Listener listener = listen_loopback();
    EXPECT_TRUE(listener.socket.valid()) << listener.error;
    port = listener.port;
    // The lambda is mutable because the socket is moved twice, first into the lambda and then on
    // into serve().
    outcome = std::async(std::launch::async, [s = std::move(listener.socket), state, limit, c = cancel]() mutable {
      return serve(std::move(s), state, limit, c);
    });
  }
  ~Server() {
    // Without this, the wait would last until the time limit, two minutes by default, whenever a
    // test ends with the server still running. The future is no longer valid once a test has
    // called get().
    cancel->store(true);
    if (outcome.valid()) outcome.wait();
  }
  // With 0s this is a plain look at whether the server has ended. Don't call it after
  // outcome.get(), which empties the future.
  bool ended_within(std::chrono::seconds s) { return outcome.wait_for(s) == std::future_status::ready; }
};

// Gives an invalid Socket when the connection fails, which tests also use to show that a port is
// closed. `from` sets the source address.
Socket connect_to(std::uint16_t port, const sockaddr_in* from = nullptr) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (from && ::bind(s.fd(), reinterpret_cast<const sockaddr*>(from), sizeof *from) != 0) return Socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Socket();
  // A server that never answers then fails the test after 30 seconds instead of hanging it.
  timeval timeout{30, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Turns off the merging of small writes, so sending byte by byte really tends to reach the
  // server in pieces.
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

void send_bytes(int fd, std::string_view data, bool one_by_one = false) {
  while (!data.empty()) {
    std::size_t size = one_by_one ? 1 : data.size();
    ssize_t n = ::send(fd, data.data(), size, MSG_NOSIGNAL);
    // Not reported, because a server may rightly close while the client is still sending; the
    // answer is what the tests check.
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Relies on the server closing the connection after its response. An error and a timeout also end
// the loop, so "" can mean either a silent close or a failure.
std::string read_to_end(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Keeps the sending side open while it reads, so a server that wants more bytes has to run into
// its own deadline.
std::string round_trip(std::uint16_t port, std::string_view request, bool one_by_one = false) {
  Socket s = connect_to(port);
  if (!s.valid()) return "<no connection>";
  send_bytes(s.fd(), request, one_by_one);
  return read_to_end(s.fd());
}

// ---- pure pieces ----

TEST(PercentDecode, Table) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"abc", "abc"},     {"%2B", "+"},      {"%2b", "+"},         {"a+b", "a b"},     {"%zz", "%zz"},
      {"%4", "%4"},       {"50%", "50%"},    {"%%41", "%A"},       {"%E2%82%AC", "€"}, {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"}, {"%41%42", "AB"}, {"%g1%41", "%g1A"}, {"", ""},
  };
  // An escape without two hex digits stays as written and scanning goes on after its "%". In
  // "%%41" the first "%" is kept and "%41" becomes "A", giving "%A". Decoded bytes that are not
  // UTF-8, such as a lone C3, become U+FFFD, written EF BF BD.
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(ParseForm, SplitsDropsEmptyPiecesAndKeepsOrder) {
  // Each piece is split at its first "=" and decoded afterwards, so "c=x=y" keeps "x=y" and "%2B"
  // gives a plus that is not turned into a space. A piece without "=" has an empty value, and one
  // with an empty name is kept.
  FormPairs expected{{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"a", "2"}, {"", "v"}, {"d e", "f+g"}};
  EXPECT_EQ(parse_form("a=1&&b&c=x=y&a=2&=v&d+e=f%2Bg&"), expected);
  EXPECT_TRUE(parse_form("").empty());
  EXPECT_TRUE(parse_form("&&&").empty());
}

TEST(Field, FirstPairWins) {
  FormPairs pairs{{"state", "one"}, {"token", "t"}, {"state", "two"}};
  EXPECT_EQ(field(pairs, "state"), "one");
  EXPECT_EQ(field(pairs, "lang"), std::nullopt);
}

TEST(Utf8, LossyReplacesEachInvalidSequence) {
  struct Case {
    std::string_view in, out;
    bool valid;
  } cases[] = {
      {"plain", "plain", true},
      {"한국어", "한국어", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"a\x80z", "a\xEF\xBF\xBDz", false},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                   // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},   // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD", false},                               // truncated: one replacement
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // past U+10FFFF
  };
  // A cut-off but so far correct sequence, E2 82, gives one replacement. Where the second byte
  // can't follow the first, as A0 after ED, each byte is replaced on its own, which makes three
  // for ED A0 80.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(valid_utf8(c.in), c.valid) << c.in;
  }
}

TEST(TrimWhiteSpace, AsciiAndUnicodeSpaces) {
  EXPECT_EQ(trim_white_space(" \t 12 \r\v"), "12");
  // The literal is split because a hex escape takes in all the hex digits that follow: joined,
  // "\xA012" would be one escape. The spaces are U+00A0 in front and U+3000 behind.
  EXPECT_EQ(trim_white_space("\xC2\xA0" "12\xE3\x80\x80"), "12");
  EXPECT_EQ(trim_white_space("1 2"), "1 2");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(ContentLength, Table) {
  struct Case {
    std::string_view head;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"POST /callback HTTP/1.1\r\nHost: x", 0},
      {"POST /callback HTTP/1.1\r\nContent-Length: 12", 12},
      {"POST /callback HTTP/1.1\r\ncontent-LENGTH:   +12  ", 12},
      {"POST /callback HTTP/1.1\r\n Content-Length : 7", 7},
      {"POST /callback HTTP/1.1\r\nContent-Length: abc", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length: -1", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length: +", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length:", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length: 1 2", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length: 99999999999999999999", std::nullopt},
      {"POST /callback HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5", 5},
      {"POST /callback HTTP/1.1\r\nContent-Length: x\r\nContent-Length: 5", std::nullopt},
      {"Content-Length: 9\r\nHost: x", 0},  // the request line is never a header
      {"POST /callback HTTP/1.1\r\nX-Content-Length: 9", 0},
  };
  // A missing header counts as 0, while an unreadable one gives nullopt. The last of several
  // headers wins, but a bad one spoils the result even when a good one follows. The 20-digit value
  // is too large for 64 bits.
  for (const auto& c : cases) EXPECT_EQ(content_length(c.head), c.length) << c.head;
}

TEST(ExceedsLimit, HeadMarkerAndBodyTogether) {
  // The four bytes are the blank line that ends the head: 100 + 4 + (limit - 104) is exactly the
  // limit and still allowed, and one byte more is not.
  EXPECT_FALSE(exceeds_limit(100, largest_request - 104));
  EXPECT_TRUE(exceeds_limit(100, largest_request - 103));
  EXPECT_TRUE(exceeds_limit(largest_request, 0));
  // A plain 64-bit sum would wrap here, 10 + 4 + the maximum giving 13, and the request would look
  // small.
  EXPECT_TRUE(exceeds_limit(10, std::numeric_limits<std::uint64_t>::max()));
}

TEST(SameSecret, EqualNonEmptyOnly) {
  EXPECT_TRUE(same_secret(kState, kState));
  EXPECT_FALSE(same_secret(kState, kState.substr(0, 63)));
  EXPECT_FALSE(same_secret(kState, kState.substr(0, 63) + "0"));
  EXPECT_FALSE(same_secret(kState, kState + "0"));
  // Two empty strings are equal but still refused, so an empty state can't be matched by an empty
  // field.
  EXPECT_FALSE(same_secret("", ""));
}

TEST(IsToken, LengthAndCharacters) {
  EXPECT_TRUE(is_token("eyJhbGciOi.J-_9"));
  EXPECT_TRUE(is_token(std::string(longest_token, 'a')));
  EXPECT_FALSE(is_token(std::string(longest_token + 1, 'a')));
  EXPECT_FALSE(is_token(""));
  // The other base64 signs "+", "/" and "=" are refused; the accepted example above uses "-", "_"
  // and ".".
  for (std::string_view bad : {"a~", "a b", "a+b", "a/b", "a=b", "é"}) EXPECT_FALSE(is_token(bad)) << bad;
}

TEST(IsLoopback, Addresses) {
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return is_loopback(reinterpret_cast<sockaddr*>(&a));
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return is_loopback(reinterpret_cast<sockaddr*>(&a));
  };
  EXPECT_TRUE(v4("127.0.0.1"));
  EXPECT_TRUE(v4("127.255.3.4"));
  EXPECT_FALSE(v4("128.0.0.1"));
  EXPECT_FALSE(v4("192.0.2.2"));
  EXPECT_FALSE(v4("0.0.0.0"));
  EXPECT_TRUE(v6("::1"));
  EXPECT_FALSE(v6("::2"));
  // An IPv4 address mapped into IPv6 must be judged by its IPv4 part or refused; this one is not
  // loopback either way.
  EXPECT_FALSE(v6("::ffff:10.0.0.1"));
}

TEST(JudgeRequest, RequestLineAndForm) {
  // A correct form goes with the request-line cases, so any refusal there is due to the line
  // alone.
  const std::string good = form(kState, "tok");
  struct Case {
    std::string_view line;
    std::string body;
    std::string_view status;
  } cases[] = {
      {"POST /callback HTTP/1.1", good, status_ok},
      {"POST /callback HTTP/", good, status_ok},
      {"POST /callback HTTP/1.1 extra", good, status_ok},
      {"GET /callback HTTP/1.1", good, status_method},
      {"post /callback HTTP/1.1", good, status_method},
      {"POST /callback?x=1 HTTP/1.1", good, status_not_found},
      {"POST /Callback HTTP/1.1", good, status_not_found},
      {"POST  /callback HTTP/1.1", good, status_bad_request},  // empty target, version "/callback"
      {"POST /callback", good, status_bad_request},
      {"POST", good, status_bad_request},
      {"POST /callback FTP/1.1", good, status_bad_request},
      {"POST /callback HTTP", good, status_bad_request},
      {"POST /callback ", good, status_bad_request},
      {"GET /callback FTP", good, status_bad_request},  // the version is checked first
      {"POST /callback HTTP/1.1", form(kState.substr(0, 63), "tok"), status_bad_request},
      {"POST /callback HTTP/1.1", form(kState.substr(0, 63) + "0", "tok"), status_bad_request},
      {"POST /callback HTTP/1.1", "token=tok", status_bad_request},
      {"POST /callback HTTP/1.1", "state=" + kState, status_bad_request},
      {"POST /callback HTTP/1.1", form(kState, ""), status_bad_request},
      {"POST /callback HTTP/1.1", form(kState, "a~b"), status_bad_request},
      {"POST /callback HTTP/1.1", form(kState, "a%7Eb"), status_bad_request},
      {"POST /callback HTTP/1.1", form(kState, std::string(longest_token, 'x')), status_ok},
      {"POST /callback HTTP/1.1", form(kState, std::string(longest_token + 1, 'x')), status_bad_request},
      {"POST /callback HTTP/1.1", "state=wrong&" + form(kState, "tok"), status_bad_request},
      {"POST /callback HTTP/1.1", form(kState, "tok") + "&state=wrong", status_ok},
      {"POST /callback HTTP/1.1", form(kState, "a~") + "&token=tok", status_bad_request},
  };
  // The token is checked after decoding, so "a%7Eb" fails just like "a~b". The first state or
  // token decides: a wrong one in front is not saved by a good one behind it, and a wrong one
  // behind does no harm.
  for (const auto& c : cases) {
    std::string head = std::string(c.line) + "\r\nHost: x";
    EXPECT_EQ(judge_request(head, c.body, kState).status, c.status) << c.line << " | " << c.body.substr(0, 90);
  }
  // With no expected state nothing is accepted, even when the form is otherwise complete.
  EXPECT_EQ(judge_request("POST /callback HTTP/1.1", form(kState, "tok"), "").status, status_bad_request);
}

TEST(JudgeRequest, AcceptedCarriesTokenAndLanguage) {
  Verdict v = judge_request("POST /callback HTTP/1.1", form(kState, "t1", "&lang=ja&token=t2"), kState);
  ASSERT_TRUE(v.accepted());
  // The repeated token "t2" is ignored.
  EXPECT_EQ(v.token, "t1");
  EXPECT_EQ(v.lang, "ja");
  // An absent language stays nullopt, which done_page turns into English.
  EXPECT_EQ(judge_request("POST /callback HTTP/1.1", form(kState, "t1"), kState).lang, std::nullopt);
}

TEST(DonePage, ExactEnglishPage) {
  // The only check of the complete page; the language test looks just at the code and the message.
  EXPECT_EQ(done_page(std::nullopt),
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width\"><title>Dovrane</title></head><body style=\"font:16px "
            "-apple-system,system-ui,sans-serif;margin:20vh auto;max-width:28em;padding:0 16px;text-align:center\">"
            "<p>You can go back to Dovrane now. You can close this tab.</p></body></html>");
}

TEST(DonePage, LanguageChoice) {
  struct Case {
    std::optional<std::string_view> lang;
    std::string_view code, message;
  } cases[] = {
      {"ko", "ko", "이제 Dovrane로 돌아가세요. 이 탭은 닫아도 돼요."},
      {"ja", "ja", "Dovraneに戻ってください。このタブは閉じてもかまいません。"},
      {"en", "en", "You can go back to Dovrane now. You can close this tab."},
      {"KO", "en", "You can go back to Dovrane now. You can close this tab."},
      {"kor", "en", "You can go back to Dovrane now. You can close this tab."},
      {"", "en", "You can go back to Dovrane now. You can close this tab."},
  };
  // The code has to match exactly, so "KO", "kor" and an empty value fall back to English, and the
  // page then says "en" rather than repeating what was asked.
  for (const auto& c : cases) {
    std::string page = done_page(c.lang);
    EXPECT_THAT(page, testing::HasSubstr("<html lang=\"" + std::string(c.code) + "\">"));
    EXPECT_THAT(page, testing::HasSubstr("<p>" + std::string(c.message) + "</p>"));
  }
}

// ---- real sockets ----

TEST(Serve, RefusedRequestsKeepTheServerWaitingUntilAGoodCallback) {
  // One server takes all the cases in turn, which shows that no refusal ends it or disturbs the
  // next request.
  Server server;
  struct Case {
    std::string request;
    std::string_view status;
  } cases[] = {
      {post(form(kState, "tok"), "GET /callback HTTP/1.1"), status_method},
      {post(form(kState, "tok"), "post /callback HTTP/1.1"), status_method},
      {post(form(kState, "tok"), "POST /callback?state=x HTTP/1.1"), status_not_found},
      {post(form(kState, "tok"), "POST /callback"), status_bad_request},
      {post(form(kState, "tok"), "POST /callback HTTQ/1.1"), status_bad_request},
      {post(form(kState.substr(0, 63) + "0", "tok")), status_bad_request},
      {post(form(kState.substr(0, 63), "tok")), status_bad_request},
      {post(form(kState, std::string(longest_token + 1, 'a'))), status_bad_request},
      {post(form(kState, "")), status_bad_request},
      {post(form(kState, "a~")), status_bad_request},
      {post("state=bad&" + form(kState, "tok")), status_bad_request},
      {"POST /callback HTTP/1.1\r\nContent-Length: abc\r\n\r\n", status_bad_request},
      {"POST /callback HTTP/1.1\r\nContent-Length: -1\r\n\r\n", status_bad_request},
      {"POST /callback HTTP/1.1\r\nContent-Length: +\r\n\r\n", status_bad_request},
      {"POST /callback HTTP/1.1\r\nX: \xFF\r\nContent-Length: 0\r\n\r\n", status_bad_request},
      {"POST /callback HTTP/1.1\r\nContent-Length: 20000\r\n\r\n", status_too_large},
      {"GET / HTTP/1.1\r\nContent-Length: 16360\r\n\r\n", status_too_large},
  };
  // The last case is too large rather than a wrong method: its head of 37 bytes, the 4-byte marker
  // and 16360 declared bytes make 16401, so size is checked before the request line. The declared
  // length is enough, as no body is sent in the two oversized cases.
  for (const auto& c : cases) EXPECT_EQ(round_trip(server.port, c.request), plain(c.status)) << c.request.substr(0, 60);
  EXPECT_FALSE(server.ended_within(0s));

  std::string body = form(kState, "good-token.1_x", "&lang=ko");
  // The plus sign in front of the length is accepted by the real server too, as in the table
  // above.
  std::string request = "POST /callback HTTP/1.1\r\nContent-Length: +" + std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(round_trip(server.port, request), response(status_ok, type_html, done_page("ko")));
  // The server has to end on its own after the good callback. Checking it first keeps get() from
  // blocking.
  ASSERT_TRUE(server.ended_within(20s));
  ServeOutcome outcome = server.outcome.get();
  EXPECT_EQ(outcome.kind, ServeOutcome::Kind::Token);
  EXPECT_EQ(outcome.token, "good-token.1_x");
  // Handed out once: the listener is gone.
  EXPECT_FALSE(connect_to(server.port).valid());
}

TEST(Serve, ByteByByteRequestWithTheLongestToken) {
  Server server;
  // Sent one byte at a time, the request reaches the server over many reads, so the end of the
  // head and of the body must be found across their borders.
  std::string token(longest_token, 'Z');
  EXPECT_EQ(round_trip(server.port, post(form(kState, token, "&lang=ja")), true),
            response(status_ok, type_html, done_page("ja")));
  ASSERT_TRUE(server.ended_within(20s));
  EXPECT_EQ(server.outcome.get().token, token);
}

TEST(Serve, FirstOfRepeatedFieldsCounts) {
  Server server;
  // The upper-case "KO" is not a known code, so the English page is expected.
  EXPECT_EQ(round_trip(server.port, post(form(kState, "first", "&state=other&token=second&lang=KO"))),
            response(status_ok, type_html, done_page(std::nullopt)));
  ASSERT_TRUE(server.ended_within(20s));
  EXPECT_EQ(server.outcome.get().token, "first");
}

TEST(Serve, BodyBeyondTheDeclaredLengthIsIgnored) {
  Server server;
  std::string body = form(kState, "tok");
  // The length covers the form alone. If the extra bytes were read as part of it, the token would
  // be "tokXYZ~~~" and be refused for its "~".
  std::string request = "POST /callback HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        body + "XYZ~~~";
  EXPECT_EQ(round_trip(server.port, request), response(status_ok, type_html, done_page(std::nullopt)));
  ASSERT_TRUE(server.ended_within(20s));
  EXPECT_EQ(server.outcome.get().token, "tok");
}

TEST(Serve, HeadWithoutEndGrowingPastTheLimitGets413) {
  Server server;
  Socket s = connect_to(server.port);
  ASSERT_TRUE(s.valid());
  // No blank line ever comes, so the limit must also hold while the head is still incomplete;
  // otherwise the server would go on collecting.
  send_bytes(s.fd(), "POST /callback HTTP/1.1\r\nX: " + std::string(largest_request + 10, 'a'));
  EXPECT_EQ(read_to_end(s.fd()), plain(status_too_large));
  s.close();
  // `{}` is an empty optional, so this is the English page.
  EXPECT_EQ(round_trip(server.port, post(form(kState, "after"))), response(status_ok, type_html, done_page({})));
  ASSERT_TRUE(server.ended_within(20s));
  EXPECT_EQ(server.outcome.get().token, "after");
}

TEST(Serve, OversizedBodyIsDrainedSoTheClientReadsTheAnswer) {
  Server server;
  Socket s = connect_to(server.port);
  ASSERT_TRUE(s.valid());
  std::string body(200000, 'b');
  // Writes on a second thread, because 200000 bytes can fill the socket buffers and block the
  // sender while the answer is waiting to be read. A server that closed with unread input could
  // reset the connection, and the client might lose the answer.
  std::thread writer([&] {
    send_bytes(s.fd(), "POST /callback HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + body);
  });
  std::string answer = read_to_end(s.fd());
  // Joined before the check, since the thread uses `s` and `body` by reference.
  writer.join();
  EXPECT_EQ(answer, plain(status_too_large));
}

TEST(Serve, SilentAndTruncatedClientsGet400AtTheirDeadline) {
  Server server;
  auto started = Clock::now();
  EXPECT_EQ(round_trip(server.port, ""), plain(status_bad_request));
  // The silent client must be given close to three seconds; the bound sits a little lower to allow
  // for timer differences.
  EXPECT_GE(Clock::now() - started, 2900ms);
  // Two more ways to stall: a body shorter than its declared 50 bytes, and a head that breaks off.
  EXPECT_EQ(round_trip(server.port, "POST /callback HTTP/1.1\r\nContent-Length: 50\r\n\r\nstate="),
            plain(status_bad_request));
  EXPECT_EQ(round_trip(server.port, "POST /callback HTTP/1.1\r\nContent-"), plain(status_bad_request));
  EXPECT_FALSE(server.ended_within(0s));
}

TEST(Serve, ClientThatClosesEarlyGets400AndServerGoesOn) {
  Server server;
  {
    Socket s = connect_to(server.port);
    ASSERT_TRUE(s.valid());
    // Closing only the sending side lets the server see the end of the input while the client can
    // still read its answer. Unlike a stalled client, this one need not wait for a deadline.
    send_bytes(s.fd(), "POST /callback HTTP/1.1\r\n");
    ::shutdown(s.fd(), SHUT_WR);
    EXPECT_EQ(read_to_end(s.fd()), plain(status_bad_request));
  }
  EXPECT_EQ(round_trip(server.port, post(form(kState, "tok"))), response(status_ok, type_html, done_page({})));
  ASSERT_TRUE(server.ended_within(20s));
}

std::optional<sockaddr_in> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<sockaddr_in> found;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    // Converted to host order first, so the shift leaves the first number of the address, for
    // example 192 for 192.0.2.2.
    if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) {
      // Port 0 lets the system choose the source port when the address is bound.
      a.sin_port = 0;
      // Copied by value, because the list is freed before the return.
      found = a;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

TEST(Serve, ConnectionFromAnotherAddressIsClosedWithoutAnswer) {
  auto from = non_loopback_address();
  if (!from) GTEST_SKIP() << "this machine has no address besides loopback";
  Server server;
  // The connection still goes to the loopback port and just its source address differs, so the
  // server has to look at the peer to refuse it.
  Socket s = connect_to(server.port, &*from);
  if (!s.valid()) GTEST_SKIP() << "the system refuses to reach loopback from another address";
  send_bytes(s.fd(), post(form(kState, "tok")));
  // The request is a valid one, so an empty answer shows that the address alone decided. Even a
  // 400 would be wrong here.
  EXPECT_EQ(read_to_end(s.fd()), "");
  EXPECT_FALSE(server.ended_within(0s));
  // The same request from loopback succeeds, so the refused one did not use up the state.
  EXPECT_EQ(round_trip(server.port, post(form(kState, "tok"))), response(status_ok, type_html, done_page({})));
  ASSERT_TRUE(server.ended_within(20s));
}

TEST(Serve, CancelEndsAnIdleServerPromptlyAndClosesThePort) {
  Server server;
  // Gives the server time to settle into waiting, so the flag is raised on an idle server and not
  // before it starts.
  std::this_thread::sleep_for(100ms);
  auto raised = Clock::now();
  server.cancel->store(true);
  ASSERT_TRUE(server.ended_within(20s));
  // About one idle sleep; the bound is loose so a busy machine does not fail it.
  EXPECT_LT(Clock::now() - raised, 2s);
  EXPECT_EQ(server.outcome.get().kind, ServeOutcome::Kind::Cancelled);
  EXPECT_FALSE(connect_to(server.port).valid());
}

TEST(Serve, AlreadyCancelledFlagEndsAtOnce) {
  Listener listener = listen_loopback();
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  // Called on the test's own thread: a serve() that missed the flag would block here for the full
  // 120 seconds.
  EXPECT_EQ(serve(std::move(listener.socket), kState, 120s, cancel).kind, ServeOutcome::Kind::Cancelled);
}

TEST(Serve, TimeLimitExpiresAndClosesThePort) {
  Server server(300ms);
  ASSERT_TRUE(server.ended_within(20s));
  // Expired and Cancelled are kept apart because an expiry is reported to the window while a
  // cancel stays silent.
  EXPECT_EQ(server.outcome.get().kind, ServeOutcome::Kind::Expired);
  EXPECT_FALSE(connect_to(server.port).valid());
}

TEST(Serve, InvalidListenerCountsAsExpired) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The flag is down and the limit far off, so the invalid socket alone must end the call.
  EXPECT_EQ(serve(Socket(), kState, 120s, cancel).kind, ServeOutcome::Kind::Expired);
}

TEST(ReadUntil, PassedDeadlineReadsNothing) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The Socket objects take over both descriptors and close them, also when a check ends the test
  // early.
  Socket a(pair[0]), b(pair[1]);
  send_bytes(b.fd(), "x");
  std::array<char, read_size> buffer{};
  // A byte is already waiting, yet a passed deadline wins. The byte is not lost: the next call,
  // with time left, reads it.
  EXPECT_EQ(read_until(a.fd(), buffer, Clock::now() - 1ms), std::nullopt);
  EXPECT_EQ(read_until(a.fd(), buffer, Clock::now() + 5s), 1u);
  EXPECT_EQ(read_until(a.fd(), buffer, Clock::now() + 100ms), std::nullopt);  // times out
  b.close();
  // The end of the stream and a timeout give the same empty result, so a caller can't tell them
  // apart.
  EXPECT_EQ(read_until(a.fd(), buffer, Clock::now() + 5s), std::nullopt);  // end of stream
}

}  // namespace
}  // namespace dovrane::signin
