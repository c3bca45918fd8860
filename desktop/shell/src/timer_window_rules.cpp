// Pure rules of the floating timer's place: the stored corner and the placement.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "timer_window.hpp"

namespace dovrane::timer_window {

namespace {

// Pieces of UTF-8 text between runs of Unicode White_Space; none when the text is not UTF-8.
std::optional<std::vector<std::string_view>> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // `start` is the byte offset of the word being collected, or -1 between words.
  int32_t i = 0, start = -1;
  while (i < length) {
    // U8_NEXT moves `i` past the character, so its first byte is noted beforehand; a word ends at
    // `at`, which leaves the white space out.
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::nullopt;
    if (u_isUWhiteSpace(c)) {
      if (start >= 0) words.push_back(text.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start >= 0) words.push_back(text.substr(start));
  return words;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits], finite.
std::optional<double> parse_number(std::string_view text) {
  // The scan settles the shape before the conversion, because std::from_chars on its own also
  // takes "inf" and "nan". "5." and ".5" pass, while ".", "1e" and "5x" are refused.
  std::size_t i = 0;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading "+"; `body`
  // then marks where the unsigned number begins.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t body = i;
  std::size_t whole = 0, fraction = 0;
  while (i < text.size() && digit(text[i])) ++i, ++whole;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && digit(text[i])) ++i, ++fraction;
  }
  if (whole + fraction == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && digit(text[i])) ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  auto digits = text.substr(body);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text of the right shape can still be out of range for a double: "1e999" fails here.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Length shared by two intervals, negative when there is a gap between them. A timer at x = -200,
// 260 wide, on a frame from 0 to 1440 gives min(1440, 60) - max(-200, 0) = 60.
double overlap(double a, double a_size, double b, double b_size) {
  return std::min(b + b_size, a + a_size) - std::max(a, b);
}

}  // namespace

std::optional<Point> parse_corner(std::string_view text) {
  auto words = split_words(text);
  // A file with one word, three words or bad UTF-8 is refused whole; no coordinate is salvaged
  // from it.
  if (!words || words->size() != 2) return std::nullopt;
  auto x = parse_number((*words)[0]);
  if (!x) return std::nullopt;
  auto y = parse_number((*words)[1]);
  if (!y) return std::nullopt;
  return Point{*x, *y};
}

std::string format_number(double value) {
  // Fixed notation can run to more than 300 characters for very large or very small doubles, and
  // 512 holds the longest of them.
  char buffer[512];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string format_corner(Point corner) { return format_number(corner.x) + " " + format_number(corner.y); }

std::optional<Point> place(const std::optional<Point>& remembered, const std::vector<Screen>& screens,
                           const std::optional<Screen>& primary) {
  if (remembered) {
    for (const auto& screen : screens) {
      double scale = screen.scale;
      // Each frame is divided by its own scale to match the remembered corner's logical points:
      // 2880 pixels at scale 2 become 1440.
      Rect frame{screen.frame.x / scale, screen.frame.y / scale, screen.frame.width / scale,
                 screen.frame.height / scale};
      // Both overlaps must hold on the same screen. On a 1440 x 900 point frame at the origin, x
      // may run from -200 to 1380 and y from -48 to 860.
      if (overlap(remembered->x, width, frame.x, frame.width) >= min_visible_x &&
          overlap(remembered->y, height, frame.y, frame.height) >= min_visible_y)
        return remembered;
    }
  }
  if (!primary) return std::nullopt;
  const auto& area = primary->work_area;
  // The area is converted to points before the timer's size and margin, already in points, are
  // applied. An area at (0, 50), 2880 pixels wide at scale 2, gives x = 1440 - 260 - 16 = 1164 and
  // y = 25 + 16 = 41.
  return Point{(area.x + area.width) / primary->scale - width - margin, area.y / primary->scale + margin};
}

std::optional<Point> load(const std::filesystem::path& dir) {
  std::ifstream in(dir / file_name, std::ios::binary);
  // A missing file, as before the first move, simply means no remembered corner.
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return parse_corner(text.str());
}

std::optional<std::string> store(const std::filesystem::path& dir, Point corner) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return error.message();
  // A crash or a concurrent read never sees half a file: write beside it, then rename over it.
  auto target = dir / file_name;
  // The process id keeps two running processes from sharing a temporary file, and staying in the
  // same directory keeps the rename within one file system.
  auto temporary = dir / ("." + std::string(file_name) + "." + std::to_string(::getpid()) + ".tmp");
  std::string text = format_corner(corner);
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return std::generic_category().message(errno);
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is copied at once because the fclose that follows may overwrite it.
  int saved = errno;
  // fwrite may only fill the buffer, so a full disk can first show when fclose flushes. If the
  // write had already failed, its error is the one kept.
  if (std::fclose(file) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    std::filesystem::remove(temporary, error);
    return std::generic_category().message(saved);
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved before the clean-up, which may change errno; the clean-up's own result is ignored so
    // the rename's error is reported.
    saved = errno;
    std::filesystem::remove(temporary, error);
    return std::generic_category().message(saved);
  }
  return std::nullopt;
}

std::string keep_failed_line(std::string_view error) {
  return "dovrane: could not keep the timer's place: " + std::string(error) + "\n";
}

}  // namespace dovrane::timer_window
