// Signed self-update: the settings check, the manifest and archive over HTTPS, minisign signatures,
// the release kept in memory, the install into the application's bundle folder with a restart, and
// the gate that holds a quit back while an install runs.
//
// A release on this platform:
// - the manifest at an endpoint: {"version": "1.2.0", "notes": ..., "pub_date": "2024-05-01T12:00:00Z",
//   "platforms": {"linux-x86_64": {"url": "https://…/dovrane-1.2.0.tar.gz", "signature": "…"}}}, or
//   "url" and "signature" at the top level; 204 means no release;
// - the archive: a gzip-compressed tar holding one folder, the bundle, with the program under the
//   running program's file name ("dovrane") and "bundle.json": {"identifier": <the application's
//   identifier>, "version": <the release's version>}; the installed bundle is the folder holding
//   the running program, and it must carry a bundle.json of this application too;
// - the signature: base64 text of the minisign signature file of the archive, whose trusted
//   comment holds "version:<the release's version>" among its tab- or space-separated fields
//   (e.g. minisign -S -m dovrane-1.2.0.tar.gz -t "timestamp:… file:dovrane-1.2.0.tar.gz version:1.2.0").
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib.hpp"

namespace dovrane {

class Shell;

namespace updater {

// Texts the planner receives.
inline constexpr std::string_view no_configuration_text = "no updater configuration";
inline constexpr std::string_view no_pubkey_text = "no update public key";
inline constexpr std::string_view no_endpoint_text = "no update endpoint";
inline constexpr std::string_view endpoints_https_text = "update endpoints must be https";
inline constexpr std::string_view nothing_held_text = "no update is ready";
inline constexpr std::string_view already_installing_text = "an update is already being installed";
std::string dangerous_key_text(std::string_view key);             // "{} is not allowed in a release"
std::string unavailable_text(std::string_view why);               // "updater unavailable: {}"
std::string check_failed_text(std::string_view why);              // "update check failed: {}"
std::string refused_text(std::string_view version, std::string_view why);  // "update {} refused: {}"
std::string install_failed_text(std::string_view why);            // "update could not be installed: {}"

inline constexpr std::chrono::seconds request_timeout{30};
inline constexpr std::chrono::seconds download_timeout{600};
inline constexpr std::size_t max_manifest_bytes = 1 << 20;
inline constexpr std::size_t max_archive_bytes = std::size_t{1} << 30;

// The bundle's description file and the program inside it.
inline constexpr std::string_view bundle_file = "bundle.json";

// ---- versions ----

// Semantic-version precedence (build metadata ignored): negative, zero or positive.
int compare_versions(const SemVer& a, const SemVer& b);

// ---- settings ----

// The release check of the updater section (none when the configuration has none); the first
// failing rule's text, or none.
std::optional<std::string> check_config(const Json* section, bool release);

// The section as the configuration carries it.
Json updater_section(const Config& config);

// ---- minisign ----

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// `text` is the base64 text of a minisign public key file (or its key line alone).
std::variant<PublicKey, std::string> parse_public_key(std::string_view text);

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// `text` is the base64 text of a minisign signature file (or the file's text itself).
std::variant<Signature, std::string> parse_signature(std::string_view text);

// The version a trusted comment states ("version:1.2.3" among its tab- or space-separated fields).
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Verifies `data` against the signature text; with `version`, the trusted comment must state
// exactly that version. The error text, or none.
std::optional<std::string> verify(const PublicKey& key, std::string_view signature_text,
                                  std::span<const unsigned char> data,
                                  const std::optional<std::string>& version = std::nullopt);

// ---- the manifest ----

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // base64 text of the minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::chrono::seconds download_timeout = updater::download_timeout;
};

// This build's key in a manifest's `platforms` ("linux-x86_64").
std::string_view platform_key();

// Reads a manifest answer; the release it announces for `platform`, or the error text.
std::variant<Release, std::string> parse_manifest(std::string_view body, std::string_view platform);

// ---- HTTPS ----

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string error;  // set when there is no answer at all
};

struct HttpOptions {
  std::chrono::milliseconds timeout{request_timeout};
  std::size_t max_bytes = max_manifest_bytes;
  std::optional<std::string> ca_file;  // trust these authorities instead of the system's
  std::string user_agent = "Dovrane";
};

// GET over https only (redirects too). thread-safe
HttpAnswer https_get(const std::string& url, const HttpOptions& options);

// ---- the update client ----

// What a check found: a newer release, none, or the error text.
struct Checked {
  std::optional<Release> release;
  std::string error;
};
// The archive, or the error text.
struct Downloaded {
  std::string bytes;
  std::string error;
};

class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  // Asks the endpoints in order; a release only when it is newer than the running version.
  virtual Checked check() = 0;
  // Fetches the archive and verifies its signature before it yields the bytes.
  virtual Downloaded download(const Release& release) = 0;
};

struct ClientSettings {
  std::vector<std::string> endpoints;
  PublicKey key;
  bool require_signed_version = false;
  SemVer running;
  std::string platform{platform_key()};
  std::chrono::milliseconds request_timeout{updater::request_timeout};
  std::optional<std::string> ca_file;
  std::string user_agent = "Dovrane";
};

// The client over HTTPS.
std::unique_ptr<UpdateClient> https_client(ClientSettings settings);

// ---- the archive and the install ----

// Unpacks a gzip-compressed tar into the empty folder `into`, refusing absolute paths, "..",
// links that lead out of the folder, repeated entries and anything but files, folders and links.
std::optional<std::string> extract_archive(std::span<const unsigned char> bytes, const std::filesystem::path& into);

struct InstallTarget {
  std::filesystem::path executable;  // the installed program; its folder is the bundle
  std::string identifier;            // the application's identifier both bundles must name
  PublicKey key;
  bool require_signed_version = false;
  // Tests: while this file exists the install waits before it starts.
  std::optional<std::filesystem::path> hold_file;
};

// Verifies the bytes again, unpacks them beside the bundle and swaps the new bundle in, keeping the
// old one until the new one is in place. The error text, or none.
std::optional<std::string> install_release(const Release& release, std::span<const unsigned char> bytes,
                                           const InstallTarget& target);

// ---- restart ----

// Arranges for `program` to start with `args` once this process has ended: a forked helper waits
// for the end (the single-instance name is free then) and replaces itself with the program. The
// error text when the helper cannot be made.
std::optional<std::string> relaunch_after_exit(const std::filesystem::path& program,
                                               const std::vector<std::string>& args);

}  // namespace updater

// A value under an ordinary mutex. A holder that leaves by an exception unlocks it; the next
// holder takes the value as it was left.
template <class T>
class Locked {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

// The release downloaded and verified last. The bytes are never changed once kept, so a copy
// shares them.
struct Held {
  updater::Release update;
  std::shared_ptr<const std::string> bytes;
};

struct InstallGate {
  bool installing = false;
  bool exit_requested = false;
};

// Managed state. `checking` is held for a whole check with its download; `held` and `gate` only
// for a moment each, and never together.
struct UpdateState {
  std::mutex checking;
  Locked<std::optional<Held>> held;
  Locked<InstallGate> gate;
};

namespace updater {

// A version text when a newer release is held, none when there is none, or the error text.
struct Fetched {
  std::optional<std::string> version;
  std::string error;
};
Fetched fetch(UpdateState& state, UpdateClient& client, std::chrono::seconds download_timeout);

// The exit-request side of the gate: true holds the exit back. main-thread
bool hold_exit(UpdateState& state);

// What the commands use; tests replace parts of it.
struct Environment {
  Json section;                  // the updater section (null when the configuration has none)
  SemVer running;
  std::string identifier;
  std::optional<std::string> ca_file;
  std::filesystem::path executable;
  std::vector<std::string> args;  // the command line after the program name, for the restart
  std::optional<std::filesystem::path> hold_file;
  // Builds the client; the error text when it cannot.
  std::function<std::variant<std::unique_ptr<UpdateClient>, std::string>(const Environment&)> make_client;
  // Installs a copy of the held release; the error text, or none.
  std::function<std::optional<std::string>(const Environment&, const Held&)> install;
  // Restarts into the installed program (does not return control to the page).
  std::function<void(Shell&, const Environment&)> restart;
};

// The environment of this process: the configuration's section, the running program and, in builds
// with test hooks, the overrides named by DOVRANE_UPDATER_TEST_SETTINGS.
Environment environment(const Config& config);
// This process's command line after the program name.
std::vector<std::string> command_line_args();

}  // namespace updater

// Registers UpdateState, the commands check_for_update and install_update, and the exit hold.
void install_updater(Shell& shell);
void install_updater(Shell& shell, updater::Environment environment);

}  // namespace dovrane
