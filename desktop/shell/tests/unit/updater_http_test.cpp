// The HTTPS client and the update client against a real local HTTPS host (node, with a test
// authority) and releases signed by the real minisign tool.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updater.hpp"
#include "updater_fixture.hpp"

namespace dovrane::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing_fixture;
using namespace std::chrono_literals;

// The release host of the integration tests, started with a fixed route table; it stops when its
// standard input closes.
class Host {
 public:
  // Starts node with two pipes: the child reads `in` as its standard input and prints one line of
  // JSON on `out`, giving its ports and the path of its authority file. The constructor blocks
  // until that line or end of file, so url() and ca() can be used as soon as it returns. The
  // checks are EXPECT because gtest's ASSERT macros return from the function and cannot be used in
  // a constructor.
  Host(const fs::path& routes_file) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must drop the parent's ends. With its own copy of in[1] open, its standard input
    // would not reach end of file, and the destructor would wait forever.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(DOVRANE_UPDATER_FIXTURES) + "/server.mjs";
    std::vector<std::string> args{"node", script, routes_file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends for the same reason: while it held out[1], the read
    // loop below would hang if node ended without printing a line.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // The last argument turns exceptions off, so an empty or broken line gives a value that is no
    // object and fails the expectation below with the line shown; the ports then stay 0.
    Json info = Json::parse(line, nullptr, false);
    EXPECT_TRUE(info.is_object()) << "the release host did not start: " << line;
    if (info.is_object()) {
      port_ = info["https"].get<int>();
      http_port_ = info["http"].get<int>();
      ca_ = info["ca"].get<std::string>();
    }
  }
  ~Host() {
    // Closing the pipe is what tells the host to stop, so it comes before the wait, which also
    // reaps the process.
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string http_url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http_port_) + path; }
  const std::string& ca() const { return ca_; }
  // Asks the host for its count of requests to `path`, where an "http:" prefix means the plain
  // twin. Gives -1 when the request fails; otherwise the body must be a number, since stoi throws
  // on anything else.
  int count(const std::string& path) const {
    HttpOptions o;
    o.ca_file = ca_;
    auto a = https_get(url("/__count?path=" + path), o);
    return a.error.empty() ? std::stoi(a.body) : -1;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0, http_port_ = 0;
  std::string ca_;
};

// The key, the signed archive and the host are made once for the suite and shared through static
// pointers. The host's counts therefore carry over between tests, which is why tests compare a
// count with one taken just before.
class Https : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    // Proxy settings of the machine must not steer requests meant for 127.0.0.1. Cleared before
    // the host starts, as it inherits this environment.
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    // test_folder() cannot serve here: it asks for the current test's name, and no test is running
    // during suite setup.
    dir_ = new fs::path(fs::temp_directory_path() / ("updater-http-" + std::to_string(getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    const fs::path& d = *dir_;
    ASSERT_EQ(make_minisign_key(d, "k"), 0);
    // Neither file is a real gzip archive, which is enough because downloading checks the
    // signature without unpacking. Just release.tar.gz gets signed; other.tar.gz plays the swapped
    // archive.
    std::ofstream(d / "release.tar.gz", std::ios::binary) << std::string(200000, 'r');
    std::ofstream(d / "other.tar.gz", std::ios::binary) << std::string(1000, 'o');
    ASSERT_EQ(run({"minisign", "-S", "-s", (d / "k.key").string(), "-m", (d / "release.tar.gz").string(), "-t",
                   "timestamp:1700000000\tfile:release.tar.gz\tversion:1.1.0"}),
              0);
    signature_ = new std::string(to_base64(read_file(d / "release.tar.gz.minisig")));
    // Ports are known only once the host runs, so redirects name paths, and the host-relative
    // "http:" paths answer on the plain twin.
    Json routes = {
        {"/hello", {{"body", "hello"}}},
        {"/big", {{"body", std::string(5000, 'b')}}},
        {"/slow", {{"body", "late"}, {"delayMs", 3000}}},
        {"/moved", {{"status", 302}, {"location", "/hello"}}},
        {"/to-plain", {{"status", 302}, {"location", "{http}/hello"}}},
        {"/archive-to-plain", {{"status", 301}, {"location", "{http}/release.tar.gz"}}},
        {"/latest.json",
         {{"json",
           {{"version", "1.1.0"},
            {"notes", "Faster"},
            {"pub_date", "2024-05-01T12:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", "{https}/release.tar.gz"}, {"signature", "SIGNATURE"}}}}}}}}},
        {"/no-content", {{"status", 204}}},
        {"/broken", {{"status", 500}, {"body", "down"}}},
        {"/not-json", {{"body", "<html>"}}},
        {"/old.json", {{"json", {{"version", "1.0.0"}, {"url", "https://h/x"}, {"signature", "s"}}}}},
        {"/release.tar.gz", {{"file", (d / "release.tar.gz").string()}}},
        {"/other.tar.gz", {{"file", (d / "other.tar.gz").string()}}},
        {"http:/hello", {{"body", "plain"}}},
        {"http:/release.tar.gz", {{"file", (d / "release.tar.gz").string()}}},
    };
    // The temporary stream closes at the end of this statement, so the table is complete on disk
    // before the host is started with it.
    std::ofstream(d / "routes.json") << routes.dump();
    host_ = new Host(d / "routes.json");
  }
  static void TearDownTestSuite() {
    // The host goes first, since it serves files out of the folder removed next.
    delete host_;
    fs::remove_all(*dir_);
    delete dir_;
    delete signature_;
  }

  HttpOptions options(std::chrono::milliseconds timeout = 30s, std::size_t max = max_manifest_bytes) {
    HttpOptions o;
    o.timeout = timeout;
    o.max_bytes = max;
    o.ca_file = host_->ca();
    return o;
  }
  // Settings for an application running 1.0.0, so a manifest naming 1.1.0 is an update and one
  // naming 1.0.0 is not. The key passes through the same base64 form the configuration uses.
  ClientSettings client_settings(std::vector<std::string> endpoints) {
    ClientSettings s;
    s.endpoints = std::move(endpoints);
    auto key = parse_public_key(to_base64(read_file(*dir_ / "k.pub")));
    EXPECT_TRUE(std::holds_alternative<PublicKey>(key));
    s.key = std::get<PublicKey>(key);
    s.require_signed_version = true;
    s.running = *parse_semver("1.0.0");
    s.ca_file = host_->ca();
    return s;
  }
  // The signature is the one made for release.tar.gz and version 1.1.0, whatever is asked for, so
  // another path or version gives a release that must fail verification.
  Release release(const std::string& path, const std::string& version = "1.1.0") {
    Release r;
    r.version = version;
    r.url = host_->url(path);
    r.signature = *signature_;
    return r;
  }

  static fs::path* dir_;
  static std::string* signature_;
  static Host* host_;
};
fs::path* Https::dir_ = nullptr;
std::string* Https::signature_ = nullptr;
Host* Https::host_ = nullptr;

TEST_F(Https, GetsOverHttpsWithTheGivenAuthority) {
  auto a = https_get(host_->url("/hello"), options());
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "hello");
  // A 404 is still a complete answer: `error` stays empty and the caller has to look at `status`.
  auto missing = https_get(host_->url("/nothing"), options());
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(missing.status, 404);
}

TEST_F(Https, RefusesAServerItDoesNotTrust) {
  HttpOptions o = options();
  o.ca_file = (*dir_ / "k.pub").string();  // a file with no authority in it
  auto a = https_get(host_->url("/hello"), o);
  // Just the start of the message is compared, because the rest is the reason given for the failed
  // connection.
  EXPECT_EQ(a.error.rfind(host_->url("/hello") + ": ", 0), 0u) << a.error;
  EXPECT_EQ(a.body, "");
}

TEST_F(Https, NeverSpeaksPlainHttp) {
  int before = host_->count("http:/hello");
  auto a = https_get(host_->http_url("/hello"), options());
  EXPECT_EQ(a.error, host_->http_url("/hello") + " is not an https URL");
  // An unchanged count shows that the URL was refused before any request went out, not after an
  // answer came back.
  EXPECT_EQ(host_->count("http:/hello"), before);
}

TEST_F(Https, FollowsRedirectsOnlyToHttps) {
  auto followed = https_get(host_->url("/moved"), options());
  EXPECT_EQ(followed.error, "");
  EXPECT_EQ(followed.body, "hello");
  int before = host_->count("http:/hello");
  auto refused = https_get(host_->url("/to-plain"), options());
  // The first hop is https and is answered; the refusal concerns the target, which is named in the
  // message and not contacted.
  EXPECT_EQ(refused.error, host_->url("/to-plain") + " redirected to " + host_->http_url("/hello") + ", which is not https");
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(host_->count("http:/hello"), before);
}

TEST_F(Https, StopsAtTheSizeLimitAndTheTimeLimit) {
  // The body has 5000 bytes against a limit of 4000. What had arrived by then is dropped, not
  // handed back cut short.
  auto big = https_get(host_->url("/big"), options(30s, 4000));
  EXPECT_EQ(big.error, host_->url("/big") + " answered more than 4000 bytes");
  EXPECT_EQ(big.body, "");
  // The host waits 3000 ms before answering, well past the 500 ms allowed.
  auto slow = https_get(host_->url("/slow"), options(500ms));
  EXPECT_NE(slow.error.find("timed out"), std::string::npos) << slow.error;
}

TEST_F(Https, CheckAsksTheEndpointsInOrder) {
  // An endpoint that answers 500 is passed over, and its failure is not reported once a later one
  // gives a manifest.
  auto found = https_client(client_settings({host_->url("/broken"), host_->url("/latest.json")}))->check();
  EXPECT_EQ(found.error, "");
  ASSERT_TRUE(found.release);
  EXPECT_EQ(found.release->version, "1.1.0");
  EXPECT_EQ(found.release->url, host_->url("/release.tar.gz"));
  EXPECT_EQ(found.release->signature, "SIGNATURE");
  EXPECT_EQ(found.release->notes, "Faster");

  // A 204 means there is no update: neither a release nor an error, even after a failed endpoint.
  auto client = https_client(client_settings({host_->url("/broken"), host_->url("/no-content")}));
  Checked none = client->check();
  EXPECT_EQ(none.error, "");
  EXPECT_FALSE(none.release);

  auto old = https_client(client_settings({host_->url("/old.json")}))->check();
  EXPECT_EQ(old.error, "");
  EXPECT_FALSE(old.release) << "the running version is not newer than itself";

  // When no endpoint gives a usable answer, the error of the last one asked is reported.
  auto failing = https_client(client_settings({host_->url("/not-json"), host_->url("/broken")}))->check();
  EXPECT_EQ(failing.error, host_->url("/broken") + " answered HTTP 500");
  auto bad = https_client(client_settings({host_->url("/not-json")}))->check();
  EXPECT_EQ(bad.error, host_->url("/not-json") + ": the manifest is not JSON");
}

TEST_F(Https, DownloadVerifiesTheArchive) {
  auto client = https_client(client_settings({host_->url("/no-content")}));
  Downloaded good = client->download(release("/release.tar.gz"));
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.bytes.size(), 200000u);

  Downloaded swapped = client->download(release("/other.tar.gz"));
  EXPECT_EQ(swapped.error, "the signature does not match the archive");
  EXPECT_EQ(swapped.bytes, "");

  // The bytes match the signature here; the refusal comes from the signed comment, which says
  // 1.1.0 where the release claims 1.2.0.
  Downloaded wrong_version = client->download(release("/release.tar.gz", "1.2.0"));
  EXPECT_EQ(wrong_version.error, "the signature is for version 1.1.0");

  Downloaded missing = client->download(release("/gone.tar.gz"));
  EXPECT_EQ(missing.error, host_->url("/gone.tar.gz") + " answered HTTP 404");

  // Both ways to reach plain http are tried, as the archive URL itself and through a redirect, and
  // the plain twin's count must not move for either.
  int before = host_->count("http:/release.tar.gz");
  Release plain = release("/release.tar.gz");
  plain.url = host_->http_url("/release.tar.gz");
  EXPECT_EQ(client->download(plain).error, "the archive URL " + plain.url + " is not https");
  EXPECT_EQ(host_->count("http:/release.tar.gz"), before);
  Downloaded redirected = client->download(release("/archive-to-plain"));
  EXPECT_EQ(redirected.error, host_->url("/archive-to-plain") + " redirected to " + host_->http_url("/release.tar.gz") +
                                  ", which is not https");
  EXPECT_EQ(host_->count("http:/release.tar.gz"), before);
}

}  // namespace
}  // namespace dovrane::updater
