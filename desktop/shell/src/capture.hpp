// Quick capture: remembers the application that was in front before "capture" opened, checks what
// the capture page submits and forwards it to the planner as "capture-text", relays the planner's
// answer as "capture-result", hides the capture window and gives the focus back.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dovrane/platform/focus.hpp"

namespace dovrane {

class Shell;

// A value under a mutex with a poison mark: a holder that leaves by an exception marks it, as a
// thread that failed while holding it would. Each user decides what a poisoned lock means.
template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Whether a holder before this one left by an exception.
    bool poisoned() const { return owner_->poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

// Managed state: the application to give the focus back to, if any.
struct CaptureState {
  PoisonMutex<std::optional<platform::FrontApp>> front;
};

namespace capture {

inline constexpr std::string_view text_event = "capture-text";
inline constexpr std::string_view result_event = "capture-result";
inline constexpr std::string_view empty_text = "empty";
inline constexpr std::string_view bad_id_text = "bad id";
inline constexpr std::string_view reason_empty = "empty";
inline constexpr std::string_view reason_no_list = "noList";
inline constexpr std::string_view reason_unavailable = "unavailable";
inline constexpr std::size_t max_id_length = 64;
inline constexpr std::size_t max_text_scalars = 1000;

struct CaptureText {
  std::string id;
  std::string text;
  bool operator==(const CaptureText&) const = default;
};

struct CaptureReply {
  std::string id;
  bool ok = false;
  std::optional<std::string> reason;
  bool operator==(const CaptureReply&) const = default;
};

nlohmann::ordered_json to_json(const CaptureText& text);
nlohmann::ordered_json to_json(const CaptureReply& reply);

// 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_capture_id(std::string_view id);
// Whether the UTF-8 text is empty after trimming Unicode white space at both ends.
bool is_blank(std::string_view text);
// The first `count` Unicode scalar values of a UTF-8 text (a stray byte counts as one).
std::string first_scalars(std::string_view text, std::size_t count);

// A submitted capture: none for a bad id or a blank text; the text goes on untrimmed, cut to
// 1,000 scalar values.
std::optional<CaptureText> capture_text(std::string_view id, std::string_view text);
// The planner's answer: none for a bad id; a success has no reason, a failure keeps "noList",
// "empty" or "unavailable" and turns anything else into "unavailable".
std::optional<CaptureReply> reply(std::string_view id, bool ok, const std::optional<std::string>& reason);

namespace front_app {
// The frontmost application (process and window). main-thread
std::optional<platform::FrontApp> pid();
}  // namespace front_app

// Called before "capture" is created or shown. main-thread
void remember_front_app(Shell& shell);
// Hides "capture", takes the remembered application out and, with give_back, re-activates it on
// the main thread (and waits for that). thread-safe
std::optional<std::string> hide(Shell& shell, bool give_back);

}  // namespace capture

// Registers CaptureState, the four capture commands and the windows module's links.
void install_capture(Shell& shell);

}  // namespace dovrane
