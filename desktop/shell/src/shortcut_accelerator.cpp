// The accelerator grammar of the quick-capture shortcut.
#include <algorithm>
#include <cctype>

#include "shortcut.hpp"

namespace dovrane::shortcut {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::uint32_t> modifier_bit(std::string_view name) {
  auto n = lower(name);
  if (n == "control" || n == "ctrl") return platform::hotkey_control;
  if (n == "alt" || n == "option") return platform::hotkey_alt;
  if (n == "shift") return platform::hotkey_shift;
  if (n == "super" || n == "command" || n == "cmd" || n == "meta") return platform::hotkey_super;
  return std::nullopt;
}

std::optional<std::size_t> key_index(std::string_view name) {
  const auto& codes = key_codes();
  auto n = lower(name);
  // Full code names are tried first, so "f5" and "keyn" match whatever their case.
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (lower(codes[i]) == n) return i;
  // A single letter or digit stands for its key.
  if (name.size() == 1) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    std::string code = c >= 'A' && c <= 'Z' ? std::string("Key") + c : c >= '0' && c <= '9' ? std::string("Digit") + c : "";
    // Recurses once at most: "n" becomes "KeyN", which is longer than one character and is in the
    // table.
    if (!code.empty()) return key_index(code);
  }
  return std::nullopt;
}

bool is_function_key(std::string_view code) {
  // Enough to tell F1 to F20 apart, as no other entry of key_codes() starts with a capital F.
  return code.size() >= 2 && code[0] == 'F' && std::all_of(code.begin() + 1, code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

const std::vector<std::string>& key_codes() {
  // Built once, on first use. The position in this list goes into the hot key's id, so reordering
  // or inserting entries changes ids: KeyA is 0, Digit0 is 26, F1 is 36 and Space is 56.
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> owned;
    for (char c = 'A'; c <= 'Z'; ++c) owned.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) owned.push_back(std::string("Digit") + c);
    for (int f = 1; f <= 20; ++f) owned.push_back("F" + std::to_string(f));
    for (const char* name : {"Space", "Enter", "Tab", "Backspace", "Backquote", "Minus", "Equal", "BracketLeft",
                             "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "ArrowUp",
                             "ArrowDown", "ArrowLeft", "ArrowRight"})
      owned.emplace_back(name);
    return owned;
  }();
  return codes;
}

std::optional<platform::HotKey> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  // Splits at each "+" and keeps empty parts. Empty text gives one empty part, and "Ctrl+" ends in
  // one; neither names a key, so both are refused below.
  for (std::size_t start = 0;;) {
    auto plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::uint32_t modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(parts[i]);
    // An unknown name fails, and so does a modifier given twice, even under two names such as
    // "Ctrl+Control+K".
    if (!bit || (modifiers & *bit)) return std::nullopt;
    modifiers |= *bit;
  }
  auto index = key_index(parts.back());
  if (!index) return std::nullopt;
  std::string code(key_codes()[*index]);
  // Shift alone would take a capital letter from every application as well.
  if ((modifiers & ~platform::hotkey_shift) == 0 && !is_function_key(code)) return std::nullopt;
  // The modifiers fill the upper bits and the key's position plus one the lower 16, so the id is
  // never 0. For "Ctrl+K" the index is 10 and the lower half 11. The list has 75 codes, far too
  // few to spill into the modifier bits.
  return platform::HotKey{modifiers, code, (modifiers << 16) | static_cast<std::uint32_t>(*index + 1)};
}

}  // namespace dovrane::shortcut
