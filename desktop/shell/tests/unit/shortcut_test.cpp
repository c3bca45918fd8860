/*
 * Tests the accelerator parser alone, then the set_capture_shortcut command against a fake hotkey
 * registry. The parser tests call parse_accelerator directly and need no shell. The module tests
 * dispatch the command through a Shell built on a test application, then read the outcome from the
 * reply text, the keys the fake has registered and the shortcut the shell holds. The fakes are
 * reached through free functions and outlive a single test, so the fixture resets them on both
 * sides.
 */
#include <gtest/gtest.h>

#include "lib.hpp"
#include "shortcut.hpp"
#include "testing.focus.hpp"
#include "testing.hotkey.hpp"
#include "testing.hpp"
#include "windows.hpp"

using namespace dovrane;
using nlohmann::ordered_json;
using platform::HotKey;
using platform::testing::fake_hotkeys;

namespace {

// The loop over 1 to 15 further down counts on these four being the bits 1, 2, 4 and 8 in some
// order.
constexpr std::uint32_t C = platform::hotkey_control, A = platform::hotkey_alt, S = platform::hotkey_shift,
                        U = platform::hotkey_super;

TEST(Accelerator, ParsesWhatTheFrontEndWrites) {
  struct Case {
    const char* text;
    std::uint32_t modifiers;
    const char* code;
  };
  const Case cases[] = {
      {"Control+Alt+Super+KeyN", C | A | U, "KeyN"},
      {"Shift+Super+KeyK", S | U, "KeyK"},
      {"Control+Digit0", C, "Digit0"},
      {"Alt+F20", A, "F20"},
      {"Control+Alt+Shift+Super+ArrowRight", C | A | S | U, "ArrowRight"},
      {"Super+Backquote", U, "Backquote"},
      {"Control+Space", C, "Space"},
      {"Alt+Quote", A, "Quote"},
      {"Control+Slash", C, "Slash"},
      {"Control+Enter", C, "Enter"},
      {"Control+Backspace", C, "Backspace"},
  };
  for (const auto& c : cases) {
    auto key = shortcut::parse_accelerator(c.text);
    // ASSERT rather than EXPECT, because the next lines dereference the optional, which is empty
    // when parsing fails.
    ASSERT_TRUE(key) << c.text;
    EXPECT_EQ(key->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(key->code, c.code) << c.text;
  }
}

TEST(Accelerator, EveryKeyCodeParsesWithEveryModifierSet) {
  for (const auto& code : shortcut::key_codes()) {
    // Starts at 1 because a letter without a modifier is refused.
    for (std::uint32_t mods = 1; mods < 16; ++mods) {
      // Shift alone is not enough for a letter either ("Shift+KeyN" is refused below), which
      // leaves 14 of the 15 sets for each code.
      if (mods == S) continue;
      std::string text;
      if (mods & C) text += "Control+";
      if (mods & A) text += "Alt+";
      if (mods & S) text += "Shift+";
      if (mods & U) text += "Super+";
      auto key = shortcut::parse_accelerator(text + code);
      ASSERT_TRUE(key) << text << code;
      EXPECT_EQ(key->modifiers, mods);
      EXPECT_EQ(key->code, code);
    }
  }
  // The loop walks whatever key_codes returns, so it would not notice a lost or added code; the
  // total of 75 does.
  EXPECT_EQ(shortcut::key_codes().size(), 26u + 10u + 20u + 19u);
}

TEST(Accelerator, AcceptsAliasesCaseAndOrder) {
  auto reference = shortcut::parse_accelerator("Control+Alt+Super+KeyN");
  ASSERT_TRUE(reference);
  // Ctrl stands for Control, Option for Alt, and Command, Cmd and Meta for Super. A bare letter
  // means its Key code, so "n" becomes KeyN.
  for (const char* text : {"super+alt+control+keyn", "Ctrl+Option+Command+N", "CONTROL+ALT+CMD+n", "Meta+Ctrl+Alt+KeyN"}) {
    auto key = shortcut::parse_accelerator(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(*key, *reference) << text;
  }
  EXPECT_EQ(shortcut::parse_accelerator("Control+5")->code, "Digit5");
  // A function key may stand without a modifier, unlike KeyN.
  EXPECT_EQ(shortcut::parse_accelerator("F5")->modifiers, 0u);
}

TEST(Accelerator, RefusesMalformedTexts) {
  for (const char* text : {"", "+", "Control+", "Control", "Control+Alt", "KeyN", "Shift+KeyN", "Control++KeyN",
                           "Control+KeyN+KeyM", "Control+Control+KeyN", "Hyper+KeyN", "Control+Numpad1",
                           "Control+F21", "Control+F0", "Control+Key", "Control+KeyNN", "Control+ KeyN",
                           "Control+MediaPlayPause", "Control+Alt+Super+KeyN+", "Control+é"}) {
    // Every refusal is the same empty optional, with no reason attached. A repeated modifier is
    // refused rather than merged, the space in "Control+ KeyN" is not trimmed, and function keys
    // end at F20.
    EXPECT_EQ(shortcut::parse_accelerator(text), std::nullopt) << text;
  }
}

TEST(Accelerator, IdsDifferPerCombination) {
  auto a = shortcut::parse_accelerator("Control+KeyN");
  auto b = shortcut::parse_accelerator("Alt+KeyN");
  auto c = shortcut::parse_accelerator("Control+KeyM");
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(a->id, c->id);
  // The id follows the parsed combination and not its spelling, so an alias gives the same id.
  EXPECT_EQ(a->id, shortcut::parse_accelerator("ctrl+n")->id);
}

class ShortcutModule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::reset_hotkeys();
    platform::testing::reset_focus();
    install_windows(shell_);
    install_capture(shell_);
    install_shortcut(shell_);
  }
  void TearDown() override {
    platform::testing::reset_hotkeys();
    platform::testing::reset_focus();
  }

  // Sends the command as the window `label` and waits for the reply, folding it into one string
  // such as "ok null" or "error taken". The default label is the one the command accepts.
  std::string set(const std::string& text, const std::string& label = "main") {
    auto reply = std::make_shared<platform::testing::TestReply>();
    EXPECT_TRUE(shell_.dispatcher().dispatch(shell_, Call{"set_capture_shortcut", label, {{"shortcut", text}}, reply}));
    EXPECT_TRUE(test_.wait_until([&] { return reply->answered(); }));
    return (reply->ok() ? "ok " : "error ") + reply->value();
  }
  std::vector<std::string> registered() {
    std::vector<std::string> out;
    for (auto& key : fake_hotkeys().registered()) out.push_back(platform::testing::describe(key));
    return out;
  }
  // Copies the value out under the lock; the guard is a temporary that is gone when the statement
  // ends, so a following set() can lock again.
  std::optional<HotKey> held() { return *shell_.state<CaptureShortcut>().held.lock(); }
  // Dereferences without a check, so pass only texts that parse.
  HotKey key(const char* text) { return *shortcut::parse_accelerator(text); }

  // The order of these members matters: test_ and shell_ refer to *app_, and reverse destruction
  // takes the shell down before the application.
  std::unique_ptr<platform::Application> app_ = platform::create_application({});
  platform::testing::TestApplication& test_ = platform::testing::test_app(*app_);
  Shell shell_{*app_};
};

TEST_F(ShortcutModule, NothingIsRegisteredAtStart) {
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(held(), std::nullopt);
}

TEST_F(ShortcutModule, APressOpensQuickCaptureAndAReleaseDoesNothing) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+Alt+Super+KeyN"}));
  // Registering builds the capture window hidden, so its page is ready for the first press.
  auto prepared = test_.test_window("capture");
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->visible);
  // The release goes first, while the window is still hidden, so a handler that reacted to it
  // would be caught by the next check.
  fake_hotkeys().send(key("Control+Alt+Super+KeyN"), platform::KeyState::released);
  EXPECT_FALSE(test_.test_window("capture")->visible);
  // Must be set before the press, which records the front application in CaptureState; the last
  // check reads it back.
  platform::testing::fake_focus().front = platform::FrontApp{4242, 7};
  fake_hotkeys().send(key("Control+Alt+Super+KeyN"), platform::KeyState::pressed);
  auto capture = test_.test_window("capture");
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->visible);
  EXPECT_TRUE(capture->focused);
  EXPECT_EQ(*shell_.state<CaptureState>().front.lock(), (platform::FrontApp{4242, 7}));
}

TEST_F(ShortcutModule, ReplacesTheRegisteredShortcut) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  ASSERT_EQ(set("Shift+Super+KeyK"), "ok null");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Shift+Super+KeyK"}));
  EXPECT_EQ(held(), key("Shift+Super+KeyK"));
}

TEST_F(ShortcutModule, TheSameKeysAreANoOp) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  // The log is compared because dropping and registering the same keys again would leave the
  // registered list looking unchanged.
  auto before = fake_hotkeys().log();
  EXPECT_EQ(set("super+alt+ctrl+n"), "ok null");
  EXPECT_EQ(fake_hotkeys().log(), before);
}

TEST_F(ShortcutModule, HeldButLostKeysAreRegisteredAgain) {
  ASSERT_EQ(set("Control+KeyN"), "ok null");
  // Someone else's ungrab took it away underneath us.
  fake_hotkeys().unregister_key(key("Control+KeyN"));
  // The held value still matches the request here, so a shortcut that compared only that would
  // answer "ok" and leave the keys dead.
  EXPECT_EQ(set("Control+KeyN"), "ok null");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+KeyN"}));
}

TEST_F(ShortcutModule, TakenKeysRollBackToTheOldShortcut) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  fake_hotkeys().taken.push_back(key("Control+KeyJ"));
  EXPECT_EQ(set("Control+KeyJ"), "error taken");
  // The failed attempt must leave the old keys registered as well as held; a mismatch would show a
  // shortcut that does nothing.
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+Alt+Super+KeyN"}));
  EXPECT_EQ(held(), key("Control+Alt+Super+KeyN"));
  // The old shortcut still opens quick capture.
  EXPECT_TRUE(fake_hotkeys().send(key("Control+Alt+Super+KeyN"), platform::KeyState::pressed));
  EXPECT_TRUE(test_.test_window("capture"));
}

TEST_F(ShortcutModule, AFailedRollBackHoldsNone) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  // Two failures are needed: the first refuses Control+KeyJ, the second refuses the return to the
  // old shortcut. With one, the roll back would succeed.
  fake_hotkeys().fail_next_registrations = 2;
  EXPECT_EQ(set("Control+KeyJ"), "error taken");
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(held(), std::nullopt);
  // A later call starts from nothing.
  EXPECT_EQ(set("Control+KeyJ"), "ok null");
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+KeyJ"}));
}

TEST_F(ShortcutModule, TakenWithNothingHeldStaysEmpty) {
  fake_hotkeys().taken.push_back(key("Control+Alt+Super+KeyN"));
  EXPECT_EQ(set("Control+Alt+Super+KeyN"), "error taken");
  EXPECT_EQ(held(), std::nullopt);
  EXPECT_TRUE(registered().empty());
}

TEST_F(ShortcutModule, InvalidTextsChangeNothing) {
  ASSERT_EQ(set("Control+Alt+Super+KeyN"), "ok null");
  auto before = fake_hotkeys().log();
  // The unchanged log shows that the text is parsed before the old keys are touched.
  for (const char* text : {"", "Control+", "Hyper+KeyN", "KeyN", "Control+Numpad1"}) EXPECT_EQ(set(text), "error invalid") << text;
  EXPECT_EQ(fake_hotkeys().log(), before);
  EXPECT_EQ(held(), key("Control+Alt+Super+KeyN"));
}

TEST_F(ShortcutModule, OnlyThePlannerMaySetIt) {
  // The text is valid, so the refusal comes from the window label alone.
  EXPECT_EQ(set("Control+KeyN", "capture"), "error not the planner window");
  EXPECT_EQ(set("Control+KeyN", "timer"), "error not the planner window");
  EXPECT_TRUE(registered().empty());
}

TEST_F(ShortcutModule, APoisonedLockAnswersItsText) {
  ASSERT_EQ(set("Control+KeyN"), "ok null");
  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the lock.
    auto lock = shell_.state<CaptureShortcut>().held.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(set("Control+KeyM"), "error poisoned lock: another task failed inside");
  // The lock error comes before any registry change, so the first shortcut stays registered.
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+KeyN"}));
  // The parser runs first: a bad text is still "invalid".
  EXPECT_EQ(set("nonsense"), "error invalid");
}

}  // namespace
