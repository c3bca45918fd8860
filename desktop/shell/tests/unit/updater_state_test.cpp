// UpdateState through the two commands and the exit request, with a scripted update client and
// install: the held release, the texts, the gate and the order of the locks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib.hpp"
#include "testing.hpp"
#include "updater.hpp"

namespace dovrane {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestApplication;
using platform::testing::TestReply;
using updater::Checked;
using updater::Downloaded;
using updater::Release;

// A gate a test opens to let a blocked call go on.
class Latch {
 public:
  // The flag is set under the mutex so that a waiter cannot miss the change between testing it and
  // going to sleep. It is never reset, so later waits return at once.
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    // The predicate covers spurious wake-ups and a latch that was opened before anyone waited.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// What the scripted client answers, and what it was asked.
struct Script {
  // Guards the fields below, which the test and the threads running the client share.
  std::mutex m;
  Checked next_check;
  std::map<std::string, Downloaded> downloads;  // by version
  std::vector<std::string> downloaded;          // versions, in order
  std::vector<std::chrono::seconds> timeouts;
  int checks = 0;
  int clients = 0;
  // Null means the call does not block.
  std::shared_ptr<Latch> block_check, block_download;
  // A promise can be fulfilled only once, so a test takes its future and sets the matching signal
  // flag before it starts the call it wants to observe.
  std::promise<void> in_check, in_download;
  bool signal_check = false, signal_download = false;
};

// Clients share one Script, so the counts and answers carry over when a new client is built.
class ScriptedClient final : public updater::UpdateClient {
 public:
  explicit ScriptedClient(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // The answer and the latch are copied under the lock, and the wait comes after it is released. A
  // blocked check therefore leaves the script open to the test, and returns what was scripted when
  // it arrived, not what was set while it waited.
  Checked check() override {
    std::shared_ptr<Latch> block;
    Checked answer;
    {
      std::lock_guard lock(s_->m);
      ++s_->checks;
      answer = s_->next_check;
      block = s_->block_check;
      if (s_->signal_check) {
        // Cleared first, so a later check does not fulfil the promise a second time, which would
        // throw.
        s_->signal_check = false;
        s_->in_check.set_value();
      }
    }
    if (block) block->wait();
    return answer;
  }
  // Works like check(): it records the request and copies the answer under the lock, then waits
  // outside it.
  Downloaded download(const Release& r) override {
    std::shared_ptr<Latch> block;
    Downloaded answer;
    {
      std::lock_guard lock(s_->m);
      s_->downloaded.push_back(r.version);
      s_->timeouts.push_back(r.download_timeout);
      // A version without a script gets a default Downloaded, since operator[] inserts one.
      answer = s_->downloads[r.version];
      block = s_->block_download;
      if (s_->signal_download) {
        s_->signal_download = false;
        s_->in_download.set_value();
      }
    }
    if (block) block->wait();
    return answer;
  }

 private:
  std::shared_ptr<Script> s_;
};

// The url and signature are derived from the version. The other fields, among them
// download_timeout, keep their defaults.
Release release(const std::string& version) {
  Release r;
  r.version = version;
  r.url = "https://example.org/dovrane-" + version + ".tar.gz";
  r.signature = "sig-" + version;
  return r;
}

// What the scripted install saw and answers.
struct Installs {
  std::mutex m;
  std::vector<std::string> versions;  // the version and bytes of each install, "1.1.0:bytes"
  std::optional<std::string> answer;  // the error text, or success
  // Takes effect after the latch, and wins over answer.
  bool throws = false;
  std::shared_ptr<Latch> block;
  // Fulfilled once, by the first install that finds signal set. That install is then past the
  // point where its version is recorded.
  std::promise<void> started;
  bool signal = false;
  int restarts = 0;
};

class UpdaterCommands : public testing::Test {
 protected:
  // Only prepares the environment. The shell is built in start(), so a test can still change env_
  // before that call.
  void SetUp() override {
    script_ = std::make_shared<Script>();
    installs_ = std::make_shared<Installs>();
    env_.section = Json::parse(R"({"endpoints":["https://example.org/latest.json"],"pubkey":"a2V5",
                                  "requireSignedVersion":true})");
    env_.running = *parse_semver("1.0.0");
    env_.identifier = "com.talveno.dovrane.desktop";
    // The callbacks hold the shared script and not the fixture, so a call still running on another
    // thread keeps it alive.
    auto script = script_;
    env_.make_client = [script](const updater::Environment&)
        -> std::variant<std::unique_ptr<updater::UpdateClient>, std::string> {
      std::lock_guard lock(script->m);
      ++script->clients;
      return std::make_unique<ScriptedClient>(script);
    };
    auto installs = installs_;
    // Records what it was given, waits without holding the lock, then locks again to read the
    // outcome. An answer set while the install is blocked therefore still counts.
    env_.install = [installs](const updater::Environment&, const Held& held) -> std::optional<std::string> {
      std::shared_ptr<Latch> block;
      {
        std::lock_guard lock(installs->m);
        installs->versions.push_back(held.update.version + ":" + *held.bytes);
        block = installs->block;
        if (installs->signal) {
          installs->signal = false;
          installs->started.set_value();
        }
      }
      if (block) block->wait();
      std::lock_guard lock(installs->m);
      // Stands for an install task that fails with an exception instead of returning an error
      // text.
      if (installs->throws) throw std::runtime_error("the pool thread fell over");
      return installs->answer;
    };
    // Counts restarts instead of performing one, so the test process lives on and can check what
    // happened.
    env_.restart = [installs](Shell&, const updater::Environment&) {
      std::lock_guard lock(installs->m);
      ++installs->restarts;
    };
  }

  // The updater must be installed before the shell starts, and changes to env_ belong before this
  // call.
  void start() {
    shell_ = std::make_unique<Shell>(app_);
    install_updater(*shell_, env_);
    shell_->start();
  }

  // Returns as soon as the command is dispatched. The reply may be answered later, which lets a
  // test act while the command is still running.
  std::shared_ptr<TestReply> call(const std::string& command) {
    auto reply = std::make_shared<TestReply>();
    EXPECT_TRUE(shell_->dispatcher().dispatch(*shell_, Call{command, "main", Json::object(), reply}));
    return reply;
  }
  // Waits through the application for up to 30 seconds, and gives a marker text instead of
  // hanging. Errors get the prefix "error: ", so one comparison checks both the outcome and its
  // text.
  std::string answer(const std::shared_ptr<TestReply>& reply) {
    if (!app_.wait_until([&] { return reply->answered(); }, 30s)) return "<no answer>";
    return reply->ok() ? reply->value() : "error: " + reply->value();
  }
  std::string check() { return answer(call("check_for_update")); }
  int restarts() {
    std::lock_guard lock(installs_->m);
    return installs_->restarts;
  }
  // Fits only installs that are expected to fail or be turned away. A successful one restarts
  // without answering, so this would wait the full 30 seconds; such tests use call() and watch
  // restarts().
  std::string install() { return answer(call("install_update")); }

  // Sets what the next checks find. With empty bytes the scripted download is left alone, so a
  // test can put a refusal there itself.
  void offer(const std::string& version, std::string bytes = "") {
    std::lock_guard lock(script_->m);
    script_->next_check = Checked{release(version), {}};
    if (!bytes.empty()) script_->downloads[version] = Downloaded{std::move(bytes), {}};
  }
  // Builds the "version:bytes" text while the held release is locked, so no reference to it leaves
  // the lock.
  std::optional<std::string> held_version() {
    return shell_->state<UpdateState>().held.with(
        [](std::optional<Held>& h) { return h ? std::optional<std::string>(h->update.version + ":" + *h->bytes) : std::nullopt; });
  }
  // A copy taken under the lock: a snapshot that does not follow later changes.
  InstallGate gate() {
    return shell_->state<UpdateState>().gate.with([](InstallGate& g) { return g; });
  }

  // Declared before shell_, which is built on it, so that the shell is destroyed first.
  TestApplication app_;
  std::unique_ptr<Shell> shell_;
  updater::Environment env_;
  std::shared_ptr<Script> script_;
  std::shared_ptr<Installs> installs_;
};

TEST_F(UpdaterCommands, RegistersTheStateTheCommandsAndTheExitHold) {
  start();
  EXPECT_NE(shell_->try_state<UpdateState>(), nullptr);
  EXPECT_TRUE(shell_->dispatcher().handles("check_for_update"));
  EXPECT_TRUE(shell_->dispatcher().handles("install_update"));
  EXPECT_TRUE(static_cast<bool>(shell_->links().hold_exit));
  EXPECT_FALSE(held_version());
  EXPECT_FALSE(gate().installing);
  EXPECT_FALSE(gate().exit_requested);
}

// The second check asks the server again, but finds the offered version already held and skips the
// download: two checks, one download.
TEST_F(UpdaterCommands, AReleaseIsDownloadedOnceAndHeld) {
  start();
  offer("1.1.0", "archive-a");
  EXPECT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  EXPECT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  EXPECT_EQ(script_->checks, 2) << "every check asks the server";
  EXPECT_EQ(script_->downloaded, std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(script_->timeouts, std::vector<std::chrono::seconds>{600s});
  EXPECT_EQ(held_version(), "1.1.0:archive-a");
}

TEST_F(UpdaterCommands, NoReleaseClearsTheHeldOne) {
  start();
  EXPECT_EQ(check(), R"({"kind":"upToDate"})");
  offer("1.1.0", "archive-a");
  EXPECT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  {
    std::lock_guard lock(script_->m);
    // Neither a release nor an error: the server has nothing newer. This answers upToDate and
    // drops the held release.
    script_->next_check = Checked{};
  }
  EXPECT_EQ(check(), R"({"kind":"upToDate"})");
  EXPECT_FALSE(held_version());
  EXPECT_EQ(install(), "error: no update is ready");
  // An install with nothing to install must also give the gate back, or later installs would be
  // turned away and exits held.
  EXPECT_FALSE(gate().installing);
}

TEST_F(UpdaterCommands, ARefusedReleaseKeepsTheHeldOne) {
  start();
  offer("1.1.0", "archive-a");
  EXPECT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  // Offered without bytes; the refusal is scripted just below.
  offer("1.2.0");
  {
    std::lock_guard lock(script_->m);
    script_->downloads["1.2.0"] = Downloaded{{}, "the signature does not match the archive"};
  }
  EXPECT_EQ(check(), "error: update 1.2.0 refused: the signature does not match the archive");
  // The held release is replaced only once a new download has succeeded, so a refused 1.2.0 leaves
  // 1.1.0 ready to install.
  EXPECT_EQ(held_version(), "1.1.0:archive-a");
  // A failed check leaves it too.
  {
    std::lock_guard lock(script_->m);
    script_->next_check = Checked{std::nullopt, "https://example.org/latest.json answered HTTP 500"};
  }
  EXPECT_EQ(check(), "error: update check failed: https://example.org/latest.json answered HTTP 500");
  EXPECT_EQ(held_version(), "1.1.0:archive-a");
  // A newer release that verifies replaces it.
  offer("1.3.0", "archive-c");
  EXPECT_EQ(check(), R"({"kind":"ready","version":"1.3.0"})");
  EXPECT_EQ(held_version(), "1.3.0:archive-c");
}

TEST_F(UpdaterCommands, SettingsAreCheckedBeforeAnyClientIsBuilt) {
  env_.section = Json::parse(R"({"endpoints":["https://example.org/latest.json"],"pubkey":"a2V5",
                                "dangerousInsecureTransportProtocol":true})");
  start();
  EXPECT_EQ(check(), "error: dangerousInsecureTransportProtocol is not allowed in a release");
  // The settings are refused before make_client is called, so no client ever works with them.
  EXPECT_EQ(script_->clients, 0);
}

TEST_F(UpdaterCommands, NoSectionAtAll) {
  env_.section = nullptr;
  start();
  EXPECT_EQ(check(), "error: no updater configuration");
}

TEST_F(UpdaterCommands, AClientThatCannotBeBuilt) {
  // The text alternative is the reason no client exists; the command puts "updater unavailable: "
  // in front of it.
  env_.make_client = [](const updater::Environment&) -> std::variant<std::unique_ptr<updater::UpdateClient>, std::string> {
    return std::string("the update public key is not a minisign public key");
  };
  start();
  EXPECT_EQ(check(), "error: updater unavailable: the update public key is not a minisign public key");
}

TEST_F(UpdaterCommands, ASuccessfulInstallRestartsWithoutAnAnswer) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  auto reply = call("install_update");
  ASSERT_TRUE(app_.wait_until([&] { return restarts() == 1; }, 30s));
  EXPECT_EQ(installs_->versions, std::vector<std::string>{"1.1.0:archive-a"});
  // The absence of an answer cannot be waited for, so the test allows a short time for a stray one
  // and then drains what is queued.
  std::this_thread::sleep_for(50ms);
  app_.drain();
  EXPECT_FALSE(reply->answered());
  EXPECT_FALSE(gate().installing);
}

TEST_F(UpdaterCommands, AFailedInstallAnswersAndKeepsTheReleaseForARetry) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  installs_->answer = "cannot prepare the update beside /opt/Dovrane: Read-only file system";
  EXPECT_EQ(install(), "error: update could not be installed: cannot prepare the update beside /opt/Dovrane: Read-only file system");
  // The release stays held after a failure, so the retry below needs no new check or download.
  EXPECT_EQ(held_version(), "1.1.0:archive-a");
  EXPECT_FALSE(gate().installing);
  EXPECT_FALSE(app_.exit_status()) << "no exit was asked for";

  // Without an error text the scripted install succeeds.
  installs_->answer.reset();
  call("install_update");
  ASSERT_TRUE(app_.wait_until([&] { return restarts() == 1; }, 30s));
  EXPECT_EQ(installs_->versions, (std::vector<std::string>{"1.1.0:archive-a", "1.1.0:archive-a"}));
}

// An exception from the install must end like a returned error: the same text, the gate released
// and the release kept. Otherwise the flag would stay set and block later installs.
TEST_F(UpdaterCommands, AFailingInstallTaskAnswersWithItsText) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  installs_->throws = true;
  EXPECT_EQ(install(), "error: update could not be installed: the pool thread fell over");
  EXPECT_FALSE(gate().installing);
  EXPECT_EQ(held_version(), "1.1.0:archive-a");
}

TEST_F(UpdaterCommands, ASecondInstallWhileOneRunsIsTurnedAway) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  installs_->block = std::make_shared<Latch>();
  installs_->signal = true;
  // Taken before the command is dispatched. Once it is ready the first install is certainly
  // running, so the second one meets a closed gate without relying on timing.
  auto started = installs_->started.get_future();
  installs_->answer = "disk full";
  auto first = call("install_update");
  ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(install(), "error: an update is already being installed");
  EXPECT_TRUE(gate().installing) << "the running install keeps its flag";
  installs_->block->open();
  EXPECT_EQ(answer(first), "error: update could not be installed: disk full");
  EXPECT_FALSE(gate().installing);
  // The second call was turned away at the gate and never reached the install.
  EXPECT_EQ(installs_->versions.size(), 1u);
}

TEST_F(UpdaterCommands, AQuitDuringAFailingInstallExitsWithZeroAfterIt) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  installs_->block = std::make_shared<Latch>();
  installs_->signal = true;
  auto started = installs_->started.get_future();
  installs_->answer = "disk full";
  auto reply = call("install_update");
  ASSERT_EQ(started.wait_for(30s), std::future_status::ready);

  // While an install runs, an exit request is blocked and only remembered in the gate.
  EXPECT_EQ(app_.send_run_event(platform::ExitRequested{0}), platform::Policy::block);
  EXPECT_EQ(app_.send_run_event(platform::ExitRequested{3}), platform::Policy::block);
  EXPECT_TRUE(gate().exit_requested);
  EXPECT_FALSE(app_.exit_status());

  installs_->block->open();
  ASSERT_TRUE(app_.wait_until([&] { return app_.exit_status().has_value(); }, 30s));
  // The held quit is carried out after the failed install with status 0, although the second
  // request asked for 3. The command still gets its error answer.
  EXPECT_EQ(app_.exit_status(), 0);
  EXPECT_EQ(answer(reply), "error: update could not be installed: disk full");
  EXPECT_FALSE(gate().installing);
  EXPECT_FALSE(gate().exit_requested);
}

// With a successful install the remembered quit is dropped and not carried out beside the restart,
// so exit_requested is false again at the end.
TEST_F(UpdaterCommands, AQuitDuringASuccessfulInstallIsARestart) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  installs_->block = std::make_shared<Latch>();
  installs_->signal = true;
  auto started = installs_->started.get_future();
  call("install_update");
  ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(app_.send_run_event(platform::ExitRequested{0}), platform::Policy::block);
  installs_->block->open();
  ASSERT_TRUE(app_.wait_until([&] { return restarts() == 1; }, 30s));
  // Runs what is still queued, so an exit posted late would show in the next check.
  app_.drain();
  EXPECT_FALSE(app_.exit_status()) << "the restart, not the held quit, ends this process";
  EXPECT_FALSE(gate().exit_requested);
}

TEST_F(UpdaterCommands, AQuitWithoutAnInstallExitsAtOnce) {
  start();
  EXPECT_EQ(app_.send_run_event(platform::ExitRequested{0}), platform::Policy::allow);
  EXPECT_FALSE(gate().exit_requested);
  EXPECT_EQ(app_.exit_status(), 0);
}

TEST_F(UpdaterCommands, AnInstallRunsBesideACheck) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  // A check that hangs inside the check lock...
  auto block = std::make_shared<Latch>();
  std::future<void> in_check;
  {
    std::lock_guard lock(script_->m);
    script_->block_check = block;
    script_->signal_check = true;
    // The future is taken under the lock and before the dispatch, so the check cannot reach the
    // promise first.
    in_check = script_->in_check.get_future();
  }
  auto checking = call("check_for_update");
  ASSERT_EQ(in_check.wait_for(30s), std::future_status::ready);
  // ...does not stop an install, which never takes that lock.
  installs_->answer = "disk full";
  EXPECT_EQ(install(), "error: update could not be installed: disk full");
  installs_->answer.reset();
  call("install_update");
  ASSERT_TRUE(app_.wait_until([&] { return restarts() == 1; }, 30s));
  // Both installs came to their end while the check was still inside the client.
  EXPECT_FALSE(checking->answered());
  block->open();
  EXPECT_EQ(answer(checking), R"({"kind":"ready","version":"1.1.0"})");
}

// The first check has finished before the latch is set, so only the download of 1.2.0 blocks. The
// install made meanwhile gets 1.1.0, as a release is held only after its download is complete.
TEST_F(UpdaterCommands, AnInstallDuringADownloadUsesTheReleaseHeldThen) {
  start();
  offer("1.1.0", "archive-a");
  ASSERT_EQ(check(), R"({"kind":"ready","version":"1.1.0"})");
  auto block = std::make_shared<Latch>();
  std::future<void> in_download;
  {
    std::lock_guard lock(script_->m);
    script_->block_download = block;
    script_->signal_download = true;
    in_download = script_->in_download.get_future();
  }
  offer("1.2.0", "archive-b");
  auto checking = call("check_for_update");
  ASSERT_EQ(in_download.wait_for(30s), std::future_status::ready);
  installs_->answer = "disk full";
  EXPECT_EQ(install(), "error: update could not be installed: disk full");
  EXPECT_EQ(installs_->versions, std::vector<std::string>{"1.1.0:archive-a"});
  block->open();
  EXPECT_EQ(answer(checking), R"({"kind":"ready","version":"1.2.0"})");
  EXPECT_EQ(held_version(), "1.2.0:archive-b");
}

TEST_F(UpdaterCommands, ChecksRunOneAtATimeAndEachAsksOnItsOwn) {
  start();
  offer("1.1.0", "archive-a");
  auto block = std::make_shared<Latch>();
  std::future<void> in_check;
  {
    std::lock_guard lock(script_->m);
    script_->block_check = block;
    script_->signal_check = true;
    in_check = script_->in_check.get_future();
  }
  auto first = call("check_for_update");
  ASSERT_EQ(in_check.wait_for(30s), std::future_status::ready);
  // Dispatched while the first check sits in the client. It has to wait for the check lock and so
  // does not raise the count yet.
  auto second = call("check_for_update");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(script_->checks, 1) << "the second check waits for the first";
  // The latch stays open, so the second check passes it without stopping.
  block->open();
  EXPECT_EQ(answer(first), R"({"kind":"ready","version":"1.1.0"})");
  EXPECT_EQ(answer(second), R"({"kind":"ready","version":"1.1.0"})");
  EXPECT_EQ(script_->checks, 2);
  // The second check asked the server itself, but found 1.1.0 held by the first and did not
  // download it again.
  EXPECT_EQ(script_->downloaded.size(), 1u);
}

TEST_F(UpdaterCommands, TheGateStillWorksAfterAHolderFailed) {
  start();
  auto& state = shell_->state<UpdateState>();
  // The exception leaves with() after the flag is set. The lock must be released all the same, and
  // the change stays, so the exit request below is blocked as if an install were running.
  EXPECT_THROW(state.gate.with([](InstallGate& g) {
    g.installing = true;
    throw std::runtime_error("fell over");
  }),
               std::runtime_error);
  // The gate is taken as it was left.
  EXPECT_EQ(app_.send_run_event(platform::ExitRequested{0}), platform::Policy::block);
  EXPECT_TRUE(gate().exit_requested);
}

}  // namespace
}  // namespace dovrane
