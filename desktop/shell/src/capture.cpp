// Quick capture's checks and replies, and the give-back of focus to the previous application.
#include "capture.hpp"

#include <unistd.h>

#include <utility>

#include "dovrane/platform/application.hpp"
#include "lib.hpp"
#include "windows.hpp"

namespace dovrane::capture {

namespace {

// Decodes one scalar value at `i` and advances `i`; a malformed sequence yields its first byte
// alone (as U+FFFD would stand for it).
char32_t next_scalar(std::string_view text, std::size_t& i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and fail
  // the comparisons and shifts below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The high bits of the lead byte give the length: 110 is two bytes, 1110 three, 11110 four. A
  // continuation byte in lead position gets 0 and counts as malformed.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // Example: E2 80 83 starts as 2, becomes 0x80, then 0x2003, which is white space.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    // A broken sequence consumes one byte, not its announced length, so a good character right
    // after a stray lead is still read.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return value;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_reason(std::string_view reason) {
  return reason == reason_no_list || reason == reason_empty || reason == reason_unavailable;
}

}  // namespace

nlohmann::ordered_json to_json(const CaptureText& text) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = text.id;
  out["text"] = text.text;
  return out;
}

nlohmann::ordered_json to_json(const CaptureReply& reply) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = reply.id;
  out["ok"] = reply.ok;
  // The key is written even without a reason, as null, so the record has the same shape for
  // success and failure.
  out["reason"] = reply.reason ? nlohmann::ordered_json(*reply.reason) : nlohmann::ordered_json(nullptr);
  return out;
}

// The size counts bytes, which equals characters here because the accepted ones are all ASCII; a
// byte of a longer UTF-8 sequence fails the ranges.
bool is_capture_id(std::string_view id) {
  if (id.empty() || id.size() > max_id_length) return false;
  for (char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Stops at the first scalar that is not white space. A malformed byte reads as U+FFFD and so
// counts as content; an empty text is blank.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!is_white_space(next_scalar(text, i))) return false;
  return true;
}

// The index advances by whole scalars, so the cut never splits a well-formed sequence. Example:
// for "aéb" and a count of 2 it goes to 1, then 3, and three bytes are returned. A shorter text
// comes back whole.
std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) next_scalar(text, i);
  return std::string(text.substr(0, i));
}

std::optional<CaptureText> capture_text(std::string_view id, std::string_view text) {
  if (!is_capture_id(id) || is_blank(text)) return std::nullopt;
  return CaptureText{std::string(id), first_scalars(text, max_text_scalars)};
}

std::optional<CaptureReply> reply(std::string_view id, bool ok, const std::optional<std::string>& reason) {
  if (!is_capture_id(id)) return std::nullopt;
  // A reason passed along with a success is dropped.
  if (ok) return CaptureReply{std::string(id), true, std::nullopt};
  return CaptureReply{std::string(id), false,
                      std::string(reason && is_reason(*reason) ? std::string_view(*reason) : reason_unavailable)};
}

namespace front_app {
std::optional<platform::FrontApp> pid() { return platform::focus().front_app(); }
}  // namespace front_app

void remember_front_app(Shell& shell) {
  // With "capture" already on screen the application noted at its opening must stay; reading the
  // front again could replace it with the wrong one.
  if (auto window = shell.window(capture_label)) {
    // An unreadable visibility counts as hidden.
    if (window->is_visible().value_or(false)) return;
  }
  auto front = front_app::pid();
  auto self = static_cast<std::int32_t>(getpid());
  auto& state = shell.state<CaptureState>();
  auto held = state.front.lock();
  // A poisoned value is left as it is; otherwise the assignment below also clears an older entry
  // when the shell itself is in front or nothing is.
  if (held.poisoned()) return;
  *held = front && front->pid != self ? front : std::nullopt;
}

std::optional<std::string> hide(Shell& shell, bool give_back) {
  if (auto window = shell.window(capture_label)) {
    // A failed hide returns before the remembered application is taken, so a later call can still
    // give the focus back.
    if (auto error = window->hide()) return error;
  }
  std::optional<platform::FrontApp> taken;
  {
    // The block releases the lock before the activation. Waiting for the main thread while holding
    // it could deadlock with remember_front_app, which takes the same lock there.
    auto held = shell.state<CaptureState>().front.lock();
    if (held.poisoned()) return std::nullopt;
    // Taking the value out means a second hide finds nothing and does not activate the application
    // again, even when this call gives no focus back.
    taken = std::exchange(*held, std::nullopt);
  }
  if (!give_back || !taken) return std::nullopt;
  // Activation belongs on the main thread; waiting for it means that whatever the caller sends
  // next (the capture result) reaches the page only after the focus went back. A gone window is
  // skipped silently.
  return shell.run_on_main([app = *taken] { (void)platform::focus().activate(app); });
}

}  // namespace dovrane::capture

namespace dovrane {

void install_capture(Shell& shell) {
  shell.manage<CaptureState>();
  shell.links().remember_front_app = [](Shell& s) { capture::remember_front_app(s); };
  shell.links().hide_capture = [](Shell& s, bool give_back) { return capture::hide(s, give_back); };

  shell.handle("capture_submit", [](Shell& s, const Call& call) -> Outcome {
    auto text = capture::capture_text(call.string("id"), call.string("text"));
    // One text answers both refusals, a bad id and a blank text.
    if (!text) return Outcome::error(std::string(capture::empty_text));
    if (auto error = s.emit_to(main_label, capture::text_event, capture::to_json(*text))) return Outcome::error(*error);
    return nullptr;
  });
  shell.handle("capture_result", [](Shell& s, const Call& call) -> Outcome {
    auto answer = capture::reply(call.string("id"), call.boolean("ok"), call.string_or_null("reason"));
    if (!answer) return Outcome::error(std::string(capture::bad_id_text));
    // The focus goes back before the page hears of the success.
    if (answer->ok) {
      // A failed hide ends the command here, so the capture page gets no result event. A negative
      // answer skips this step and leaves the window as it is.
      if (auto error = capture::hide(s, true)) return Outcome::error(*error);
    }
    if (auto error = s.emit_to(capture_label, capture::result_event, capture::to_json(*answer)))
      return Outcome::error(*error);
    return nullptr;
  });
  shell.handle("hide_quick_capture", [](Shell& s, const Call& call) -> Outcome {
    return Outcome::from(capture::hide(s, call.boolean("giveBack")));
  });
  shell.handle("show_quick_capture", [](Shell& s, const Call&) -> Outcome {
    // The request is posted without waiting, so success means it was queued, not that the window
    // is already visible.
    if (!s.post([&s] { windows::show_quick_capture_window(s); })) return Outcome::error(std::string(platform::loop_gone_text));
    return nullptr;
  });
}

}  // namespace dovrane
