// The updater module: UpdateState, check_for_update, install_update and the exit hold.
#include "updater.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include "lib.hpp"

namespace dovrane {

namespace updater {

namespace fs = std::filesystem;

// Answers the check_for_update and install_update commands and decides whether a quit must wait. A
// check builds a client from the Environment, downloads a newer release and leaves it in
// UpdateState::held; an install works on a copy of what is held there, so it fails until a check
// has succeeded. The gate in the same state ties the install to the exit hook: a quit asked for
// meanwhile is recorded and requested again if the install fails, while a successful install
// restarts the program. Building the client, installing and restarting go through functions stored
// in the Environment.
Fetched fetch(UpdateState& state, UpdateClient& client, std::chrono::seconds timeout) {
  std::lock_guard checking(state.checking);  // one check with its download at a time
  Checked checked = client.check();
  if (!checked.error.empty()) return {std::nullopt, check_failed_text(checked.error)};
  if (!checked.release) {
    // No newer release is on offer, so one kept by an earlier check is dropped and install_update
    // will find nothing ready. A failed check returns above and leaves it held.
    state.held.with([](std::optional<Held>& held) { held.reset(); });
    return {};
  }
  Release release = std::move(*checked.release);
  // When 1.2.0 is already held and the check offers 1.2.0 again, the archive is not downloaded
  // twice. Only the version text is compared.
  bool kept = state.held.with(
      [&](std::optional<Held>& held) { return held && held->update.version == release.version; });
  if (kept) return {release.version, {}};

  release.download_timeout = timeout;
  Downloaded downloaded = client.download(release);  // without `held`: an install may read it meanwhile
  if (!downloaded.error.empty()) return {std::nullopt, refused_text(release.version, downloaded.error)};
  std::string version = release.version;
  auto bytes = std::make_shared<const std::string>(std::move(downloaded.bytes));
  state.held.with([&](std::optional<Held>& held) { held = Held{std::move(release), std::move(bytes)}; });
  return {version, {}};
}

// Reading and recording share one lock, so a quit cannot fall between them and the reset in
// install_update: it is either recorded in time or let through with false.
bool hold_exit(UpdateState& state) {
  return state.gate.with([](InstallGate& gate) {
    if (gate.installing) gate.exit_requested = true;
    return gate.installing;
  });
}

namespace {

std::span<const unsigned char> as_bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::variant<PublicKey, std::string> section_key(const Json& section) {
  // operator[] on a const Json must not be given a missing key, so contains() comes first. A null
  // section ends as the no-key text.
  const Json* pubkey = section.is_object() && section.contains("pubkey") ? &section["pubkey"] : nullptr;
  if (!pubkey || !pubkey->is_string()) return std::string(no_pubkey_text);
  return parse_public_key(pubkey->get<std::string>());
}

bool section_requires_version(const Json& section) {
  auto it = section.find("requireSignedVersion");
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

std::variant<std::unique_ptr<UpdateClient>, std::string> make_https_client(const Environment& env) {
  auto key = section_key(env.section);
  if (auto* e = std::get_if<std::string>(&key)) return *e;
  ClientSettings s;
  // Reads `endpoints` without testing it: check_for_update runs check_config before it calls
  // make_client, so keep that order.
  for (const auto& e : env.section["endpoints"]) s.endpoints.push_back(e.get<std::string>());
  s.key = std::get<PublicKey>(key);
  s.require_signed_version = section_requires_version(env.section);
  s.running = env.running;
  s.request_timeout = request_timeout;
  s.ca_file = env.ca_file;
  s.user_agent = "Dovrane/" + std::to_string(env.running.major) + "." + std::to_string(env.running.minor) + "." +
                 std::to_string(env.running.patch);
  return https_client(std::move(s));
}

std::optional<std::string> install_held(const Environment& env, const Held& held) {
  auto key = section_key(env.section);
  if (auto* e = std::get_if<std::string>(&key)) return *e;
  InstallTarget target;
  target.executable = env.executable;
  target.identifier = env.identifier;
  target.key = std::get<PublicKey>(key);
  target.require_signed_version = section_requires_version(env.section);
  target.hold_file = env.hold_file;
  return install_release(held.update, as_bytes(*held.bytes), target);
}

// The helper has to be made first, as it waits for this process to end. If that fails the process
// still terminates: the new bundle is in place, but nothing starts it.
void restart_into(Shell& shell, const Environment& env) {
  if (auto e = relaunch_after_exit(env.executable, env.args))
    std::cerr << "Dovrane installed the update but " << *e << std::endl;
  shell.app().terminate(0);
}

}  // namespace

// Each argument ends with a NUL byte: "dovrane\0--flag\0\0" is read as "dovrane", "--flag" and an
// empty string, and the last two are returned. Empty arguments thus survive; a file that cannot be
// opened gives an empty list.
std::vector<std::string> command_line_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

namespace {

#ifdef DOVRANE_UPDATER_TEST_HOOKS
// Tests point the updater at their own server, key and trust anchor through a JSON file:
// {"updater": <section>, "caFile": "...", "holdFile": "..."}.
void apply_test_settings(Environment& env) {
  const char* file = std::getenv("DOVRANE_UPDATER_TEST_SETTINGS");
  if (!file || !*file) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json t = Json::parse(text.str(), nullptr, false);
  if (!in || t.is_discarded() || !t.is_object()) {
    std::cerr << "Dovrane ignores the updater test settings in " << file << ": not a JSON object" << std::endl;
    return;
  }
  if (t.contains("updater")) env.section = t["updater"];
  if (t.contains("caFile") && t["caFile"].is_string()) env.ca_file = t["caFile"].get<std::string>();
  if (t.contains("holdFile") && t["holdFile"].is_string()) env.hold_file = fs::path(t["holdFile"].get<std::string>());
}
#endif

}  // namespace

Environment environment(const Config& config) {
  Environment env;
  env.section = updater_section(config);
  env.running = config.semver;
  env.identifier = config.identifier;
  std::error_code ec;
  env.executable = fs::canonical("/proc/self/exe", ec);
  env.args = command_line_args();
  env.make_client = make_https_client;
  env.install = install_held;
  env.restart = restart_into;
#ifdef DOVRANE_UPDATER_TEST_HOOKS
  apply_test_settings(env);
#endif
  return env;
}

}  // namespace updater

namespace {

Outcome check_for_update(UpdateState& state, const updater::Environment& env) {
  using namespace updater;
  if (auto e = check_config(env.section.is_null() ? nullptr : &env.section, true)) return Outcome::error(*e);
  auto made = env.make_client(env);
  if (auto* e = std::get_if<std::string>(&made)) return Outcome::error(unavailable_text(*e));
  auto fetched = fetch(state, *std::get<std::unique_ptr<UpdateClient>>(made), download_timeout);
  if (!fetched.error.empty()) return Outcome::error(fetched.error);
  Json answer = Json::object();
  answer["kind"] = fetched.version ? "ready" : "upToDate";
  if (fetched.version) answer["version"] = *fetched.version;
  return answer;
}

Outcome install_update(Shell& shell, UpdateState& state, const updater::Environment& env) {
  using namespace updater;
  // A copy: a check may replace the held release while this install runs.
  std::optional<Held> held = state.held.with([](std::optional<Held>& h) { return h; });
  if (!held) return Outcome::error(std::string(nothing_held_text));
  // Test and set happen under one lock, so of two simultaneous calls only one goes on. If the
  // reset below were not reached, later installs would be refused and quits held back.
  bool was_installing = state.gate.with([](InstallGate& gate) { return std::exchange(gate.installing, true); });
  if (was_installing) return Outcome::error(std::string(already_installing_text));

  // The install runs as a task of its own; its failure, thrown or returned, becomes the text.
  auto done = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = done->get_future();
  // `env` can be captured by reference because this call waits for the result before it returns.
  // `held` is a copy that shares the archive's bytes.
  shell.spawn([done, held, &env] {
    std::optional<std::string> error;
    try {
      error = env.install(env, *held);
    } catch (const std::exception& e) {
      error = std::string(e.what());
    } catch (...) {
      error = std::string("the install task failed");
    }
    done->set_value(std::move(error));
  });
  std::optional<std::string> error = result.get();

  bool exit_requested = state.gate.with([](InstallGate& gate) {
    bool requested = gate.exit_requested;
    // Cleared before the restart or the repeated exit request, since hold_exit answers true for as
    // long as `installing` is set.
    gate = InstallGate{};
    return requested;
  });
  if (!error) {
    env.restart(shell, env);
    return Outcome::later();
  }
  std::string text = install_failed_text(*error);
  if (exit_requested) shell.app().request_exit(0);  // the quit held back during the install
  return Outcome::error(text);
}

}  // namespace

namespace {

using EnvironmentSource = std::function<const updater::Environment&()>;

void register_updater(Shell& shell, EnvironmentSource env) {
  // The handlers refer to the managed state but own a copy of `env`, which they call per command
  // and not here, so the configuration can be read late.
  auto& state = shell.manage<UpdateState>();
  shell.handle("check_for_update", [&state, env](Shell&, const Call&) { return check_for_update(state, env()); });
  shell.handle("install_update",
               [&state, env](Shell& shell, const Call&) { return install_update(shell, state, env()); });
  shell.links().hold_exit = [&state](Shell&) { return updater::hold_exit(state); };
}

}  // namespace

void install_updater(Shell& shell) {
  // The configuration is given to the shell after the modules are installed: read it on first use.
  // The program's place is taken now, before an install can move it.
  struct Lazy {
    std::once_flag once;
    updater::Environment env;
    std::filesystem::path executable;
    std::vector<std::string> args;
  };
  auto lazy = std::make_shared<Lazy>();
  std::error_code ec;
  lazy->executable = std::filesystem::canonical("/proc/self/exe", ec);
  lazy->args = updater::command_line_args();
  // The copies of this function in both handlers share `lazy`, so call_once fills one environment
  // for both. If building it throws, the next call tries again.
  register_updater(shell, [lazy, &shell]() -> const updater::Environment& {
    std::call_once(lazy->once, [&] {
      lazy->env = updater::environment(shell.config());
      // environment() has looked both values up again at first use; the ones taken at installation
      // replace them.
      lazy->env.executable = lazy->executable;
      lazy->env.args = lazy->args;
    });
    return lazy->env;
  });
}

void install_updater(Shell& shell, updater::Environment environment) {
  auto env = std::make_shared<const updater::Environment>(std::move(environment));
  register_updater(shell, [env]() -> const updater::Environment& { return *env; });
}

}  // namespace dovrane
