// Pure rules of the menu-bar item: labels, title clipping, the trace line and the icon.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "tray.hpp"

namespace dovrane::tray {

namespace {

// Decodes UTF-8 into scalar values; malformed bytes read as U+FFFD.
std::vector<UChar32> scalars(std::string_view text) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT consumes at least one byte even on malformed input, so the loop always ends.
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

void append_utf8(std::string& out, UChar32 c) {
  char buffer[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buffer, n, 4, c, error);
  if (!error) out.append(buffer, static_cast<std::size_t>(n));
}

// Not printable: separators other than U+0020, controls, format, surrogates, private use, unassigned.
bool unprintable(UChar32 c) {
  if (c == U' ') return false;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view item_id(TrayItem item) {
  switch (item) {
    case TrayItem::open: return "open";
    case TrayItem::timer: return "timer";
    case TrayItem::capture: return "capture";
    case TrayItem::settings: return "settings";
    case TrayItem::quit: return "quit";
  }
  return {};
}

// Searches through `item_id` instead of keeping a second table, so the two directions cannot
// disagree. The match is exact, including case.
std::optional<TrayItem> item_from_id(std::string_view id) {
  for (auto item : all_items)
    if (item_id(item) == id) return item;
  return std::nullopt;
}

std::string& TrayLabels::of(TrayItem item) {
  switch (item) {
    case TrayItem::open: return open;
    case TrayItem::timer: return timer;
    case TrayItem::capture: return capture;
    case TrayItem::settings: return settings;
    case TrayItem::quit: break;
  }
  // Quit is returned after the switch so that the function yields a valid reference on every path.
  return quit;
}

// The cast lets both overloads share one switch; the other overload only selects a member and
// changes nothing.
const std::string& TrayLabels::of(TrayItem item) const { return const_cast<TrayLabels*>(this)->of(item); }

LabelsResult parse_labels(const nlohmann::ordered_json& value) {
  // The default texts do not fill gaps: each of the five is overwritten below or an error is
  // returned.
  TrayLabels labels;
  auto field = [&](TrayItem item) -> std::string& { return labels.of(item); };
  if (value.is_array()) {
    if (value.size() != all_items.size())
      return {std::nullopt, "invalid length " + std::to_string(value.size()) + ", expected 5 labels"};
    for (std::size_t i = 0; i < all_items.size(); ++i) {
      if (!value[i].is_string()) return {std::nullopt, "label " + std::to_string(i) + " is not a string"};
      field(all_items[i]) = value[i].get<std::string>();
    }
    return {labels, {}};
  }
  if (!value.is_object()) return {std::nullopt, "expected an object of five labels"};
  // The first pass looks at what is present, the second at what is absent, so unknown keys and
  // wrong types are reported ahead of missing ones. {"open": "A", "x": "B"} yields the unknown
  // field `x`, not the missing `timer`.
  for (const auto& [key, entry] : value.items()) {
    auto item = item_from_id(key);
    if (!item) return {std::nullopt, "unknown field `" + key + "`"};
    if (!entry.is_string()) return {std::nullopt, "field `" + key + "` is not a string"};
  }
  for (auto item : all_items) {
    auto it = value.find(std::string(item_id(item)));
    if (it == value.end()) return {std::nullopt, "missing field `" + std::string(item_id(item)) + "`"};
    // The first pass has already established that every value is a string, so this conversion
    // cannot throw a type error.
    field(item) = it->get<std::string>();
  }
  return {labels, {}};
}

std::string clip_title(std::string_view text) {
  std::vector<UChar32> joined;
  bool pending_space = false;
  for (UChar32 c : scalars(text)) {
    if (u_isUWhiteSpace(c)) {
      // White space is only noted here and written when another character follows. Leading and
      // trailing runs therefore vanish and inner ones shrink to one space: "  a \t b " becomes "a
      // b".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(U' ');
    pending_space = false;
    joined.push_back(c);
  }
  // Exactly 60 scalar values pass unchanged. Counting scalars instead of bytes makes a three-byte
  // Korean syllable count as one and keeps the cut from splitting an encoded character.
  if (joined.size() > title_limit) {
    joined.resize(title_limit - 1);
    joined.push_back(0x2026);
  }
  std::string out;
  for (UChar32 c : joined) append_utf8(out, c);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (UChar32 c : scalars(text)) {
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (unprintable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string trace_line(std::string_view sent, const std::optional<std::string>& shown) {
  std::string line = "dovrane tray title: sent " + tray::quoted(sent) + ", menu bar shows ";
  // The wrapper keeps an empty title, Some(""), distinct from no title, None.
  line += shown ? "Some(" + tray::quoted(*shown) + ")" : std::string("None");
  line += '\n';
  return line;
}

// getenv gives null for an unset variable, and strcmp must not receive null.
bool trace_enabled(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

std::vector<std::uint8_t> template_icon() {
  // An annulus's upper half on two legs; coverage is sampled 4 x 4 per pixel for soft edges.
  constexpr double cx = 20.0, cy = 20.0, outer = 14.0, inner = 8.0, bottom = 30.0;
  constexpr double pi = 3.14159265358979323846;
  // The gap: the part of the ring between 28 and 52 degrees above the right horizontal.
  constexpr double gap_from = 28.0 * pi / 180.0, gap_to = 52.0 * pi / 180.0;
  // Tests one point in pixel units, with y growing downwards.
  auto inside = [&](double x, double y) {
    if (y > bottom) return false;
    double dx = x - cx, dy = y - cy;
    // From the centre line down the shape is two vertical legs, where the distance from the middle
    // is 8 to 14: x from 6 to 12 and from 28 to 34.
    if (y >= cy) return (std::abs(dx) >= inner && std::abs(dx) <= outer);
    double r = std::hypot(dx, dy);
    if (r < inner || r > outer) return false;
    // dy is negated because y grows downwards, so angles rise anticlockwise from the right. The
    // point (28, 12) has radius about 11.3 and angle 45 degrees, which puts it in the gap.
    double angle = std::atan2(-dy, dx);
    return !(angle > gap_from && angle < gap_to);
  };
  // The zero fill already makes red, green and blue black, so the loop writes only the fourth byte
  // of each pixel.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(icon_width * icon_height * 4), 0);
  constexpr int samples = 4;
  for (int y = 0; y < icon_height; ++y) {
    for (int x = 0; x < icon_width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx)
          if (inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)) ++hits;
      // Scales 0 to 16 hits to 0 to 255, adding half the divisor to round: 8 hits give (2040 + 8)
      // / 16 = 128, and 16 hits give 4088 / 16 = 255 after truncation.
      pixels[static_cast<std::size_t>((y * icon_width + x) * 4 + 3)] =
          static_cast<std::uint8_t>((hits * 255 + samples * samples / 2) / (samples * samples));
    }
  }
  return pixels;
}

// Open and settings both show the planner, and the reported word is what tells them apart
// afterwards.
std::optional<MenuChoice> menu_choice(std::string_view id) {
  auto item = item_from_id(id);
  if (!item) return std::nullopt;
  switch (*item) {
    case TrayItem::open: return MenuChoice{MenuAction::show_planner, "open"};
    case TrayItem::timer: return MenuChoice{MenuAction::toggle_timer, "timer"};
    case TrayItem::capture: return MenuChoice{MenuAction::show_capture, "capture"};
    case TrayItem::settings: return MenuChoice{MenuAction::show_planner, "settings"};
    case TrayItem::quit: return MenuChoice{MenuAction::exit, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace dovrane::tray
