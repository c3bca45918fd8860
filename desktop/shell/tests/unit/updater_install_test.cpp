// Unpacking refuses hostile archives (built here entry by entry); the install swaps bundles, checks
// the signature and the bundle description again, and leaves the installed one alone on failure.
#include <archive.h>
#include <archive_entry.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sched.h>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sodium.h>

#include "updater.hpp"
#include "updater_fixture.hpp"

namespace dovrane::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing_fixture;
using namespace std::chrono_literals;

// The JSON literals below spell this identifier out again, so they have to change together with
// it.
constexpr const char* identifier = "com.talveno.dovrane.desktop";

// One archive entry, written as given, so that names and links an ordinary archiver would tidy up
// can be tested. The tests fill it by position. `link` is the target for types l and h, and `data`
// is written for type f alone.
struct Entry {
  std::string name;
  char type = 'f';  // f file, d folder, l symbolic link, h hard link, p fifo, c character device
  std::string data;
  std::string link;
  int mode = 0644;
};

// Packs the entries in the order given, duplicates included, into a gzip-compressed tar held in
// memory. The compressed result has to fit the 4 MiB buffer, and `used` receives the number of
// bytes written.
std::string targz(const std::vector<Entry>& entries) {
  std::string out(4 << 20, '\0');
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case 'h':
        // Tar keeps a hard link as a file entry that names an earlier entry, so the type is a
        // regular file and no data follows.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case 'p': archive_entry_set_filetype(entry, AE_IFIFO); break;
      case 'c':
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the header, which is written ahead of the data, so it must be set
        // first and equal what is written below.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name << ": " << archive_error_string(a);
    if (e.type == 'f' && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and the archive's end, so `used` is final just after this call;
  // cutting `out` any earlier would lose the tail.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// Makes missing parent folders and replaces any earlier content. The permissions are set after
// writing, so they are exactly `perms` whatever the umask; the stream is closed by then, which
// matters for files that are run as programs.
void write_file(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

// Paths relative to `root`, sorted because a folder is walked in no fixed order, so results can be
// compared whole. A missing root gives an empty list, and links to folders are listed without
// being entered.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test a folder of its own holding `into`, where archives are unpacked, and `outside`
// beside it, which has to stay empty when an entry tries to escape.
class Folders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dir_ = test_folder("updater-install");
    fs::create_directories(dir_ / "into");
    fs::create_directories(dir_ / "outside");
    // Resolved, so that extraction gets the real path even when the system's temporary folder is
    // reached through a link.
    into_ = fs::canonical(dir_ / "into");
  }
  void TearDown() override {
    std::error_code ec;
    // A read-only test that broke off may have left this folder unwritable, which would stop the
    // removal below. Tests without an `apps` folder land in `ec`, which is ignored.
    fs::permissions(dir_ / "apps", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::optional<std::string> extract(const std::vector<Entry>& entries) {
    // Held in a local because bytes_of() gives a view that does not own its bytes.
    std::string bytes = targz(entries);
    return extract_archive(bytes_of(bytes), into_);
  }

  fs::path dir_, into_;
};

TEST_F(Folders, UnpacksFilesFoldersAndLinksInside) {
  auto error = extract({{"Dovrane/", 'd', "", "", 0755},
                        {"Dovrane/dovrane", 'f', "#!/bin/sh\n", "", 04755},
                        {"./Dovrane/lib/x.so", 'f', "lib", "", 0644},
                        {"Dovrane//lib/../lib-note", 'f', "x"},  // refused below if ".." slipped through
                        });
  ASSERT_TRUE(error);  // ".." is never accepted, even when it would stay inside
  EXPECT_EQ(*error, "the archive entry \"Dovrane//lib/../lib-note\" leaves the folder");

  // Starts again from an empty folder, since entries ahead of the refused one may already have
  // been unpacked.
  fs::remove_all(into_);
  fs::create_directories(into_);
  // Accepted forms: a leading "./", a file whose folder `lib` has no entry of its own, and links
  // that stay inside. A symbolic link is resolved from its own folder, so "../dovrane" in
  // Dovrane/lib is Dovrane/dovrane, while a hard link's target is named from the top of the
  // archive.
  error = extract({{"./", 'd', "", "", 0755},
                   {"Dovrane/", 'd', "", "", 0755},
                   {"Dovrane/dovrane", 'f', "#!/bin/sh\n", "", 04755},
                   {"./Dovrane/lib/x.so", 'f', "lib", "", 0640},
                   {"Dovrane/libx.so", 'l', "", "lib/x.so"},
                   {"Dovrane/lib/program", 'l', "", "../dovrane"},
                   {"Dovrane/lib/here", 'l', "", "./x.so"},
                   {"Dovrane/hard", 'h', "", "Dovrane/dovrane"}});
  ASSERT_EQ(error, std::nullopt) << *error;
  EXPECT_EQ(read_file(into_ / "Dovrane/dovrane"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(into_ / "Dovrane/libx.so"), "lib");
  EXPECT_EQ(read_file(into_ / "Dovrane/lib/program"), "#!/bin/sh\n");
  EXPECT_EQ(fs::read_symlink(into_ / "Dovrane/lib/here"), "./x.so");
  EXPECT_EQ(read_file(into_ / "Dovrane/hard"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(stat((into_ / "Dovrane/dovrane").c_str(), &st), 0);
  // The entry asked for 04755; masking with 07777 keeps the set-id bits in view, so 0755 proves
  // they are gone.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped";
  EXPECT_EQ(st.st_uid, getuid());
  ASSERT_EQ(stat((into_ / "Dovrane/lib/x.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Folders, RefusesHostileEntries) {
  const std::string outside = (dir_ / "outside").string();
  struct Case {
    std::vector<Entry> entries;
    std::string want;
  };
  // In each case the last entry is the one refused. From a/link, the target "../../outside"
  // reaches the top with its first ".." and leaves it with the second. A hard link with an
  // absolute or climbing target is reported by that target, but one whose target was not unpacked
  // before is reported by its own name. "./twice" and "twice" are the same path once the "./" is
  // gone.
  const Case cases[] = {
      {{{outside + "/evil", 'f', "x"}}, "the archive entry \"" + outside + "/evil\" has an absolute path"},
      {{{"../outside/evil", 'f', "x"}}, "the archive entry \"../outside/evil\" leaves the folder"},
      {{{"a/", 'd'}, {"a/../../outside/evil", 'f', "x"}}, "the archive entry \"a/../../outside/evil\" leaves the folder"},
      {{{"link", 'l', "", outside}}, "the archive link \"link\" points outside the folder"},
      {{{"a/", 'd'}, {"a/link", 'l', "", "../../outside"}}, "the archive link \"a/link\" points outside the folder"},
      {{{"up", 'l', "", ".."}}, "the archive link \"up\" points outside the folder"},
      // "d/.." is not the folder above d when d is itself a link: names may not come before "..".
      {{{"d", 'l', "", "."}, {"x", 'l', "", "d/../outside"}}, "the archive link \"x\" points outside the folder"},
      {{{"empty", 'l', "", ""}}, "the archive link \"empty\" points outside the folder"},
      {{{"hard", 'h', "", outside + "/evil"}}, "the archive link \"" + outside + "/evil\" has an absolute path"},
      {{{"hard", 'h', "", "../outside/evil"}}, "the archive link \"../outside/evil\" leaves the folder"},
      {{{"hard", 'h', "", "nothing-before"}}, "the archive link \"hard\" points outside the folder"},
      {{{"fifo", 'p'}}, "the archive entry \"fifo\" is not a file, folder or link"},
      {{{"null", 'c'}}, "the archive entry \"null\" is not a file, folder or link"},
      {{{"twice", 'f', "1"}, {"./twice", 'f', "2"}}, "the archive entry \"./twice\" appears twice"},
      {{{"same", 'd'}, {"same", 'f', "2"}}, "the archive entry \"same\" appears twice"},
  };
  for (const auto& c : cases) {
    fs::remove_all(into_);
    fs::create_directories(into_);
    auto error = extract(c.entries);
    EXPECT_EQ(error, c.want) << c.entries.back().name;
    // The message alone would not show that nothing was written before the refusal, so the folder
    // outside is looked at as well.
    EXPECT_TRUE(listing(dir_ / "outside").empty()) << c.entries.back().name;
  }
}

TEST_F(Folders, NeverWritesThroughALink) {
  // The link itself is allowed, since `sub` is inside. Writing through it is refused all the same,
  // so a link unpacked earlier cannot redirect a later entry.
  auto error = extract({{"sub/", 'd'}, {"alias", 'l', "", "sub"}, {"alias/f", 'f', "x"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("the archive entry \"alias/f\" cannot be written: ", 0), 0u) << *error;
  EXPECT_FALSE(fs::exists(into_ / "sub/f"));
}

TEST_F(Folders, RefusesWhatIsNoArchive) {
  std::string junk = "this is not gzip";
  auto error = extract_archive(bytes_of(junk), into_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("the archive cannot be read: ", 0), 0u) << *error;

  // Half of a valid archive: the compressed stream stops before its end, which must count as an
  // error and not as a shorter archive.
  std::string whole = targz({{"a", 'f', std::string(50000, 'a')}});
  std::string cut = whole.substr(0, whole.size() / 2);
  error = extract_archive(bytes_of(cut), into_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("the archive cannot be read: ", 0), 0u) << *error;

  fs::remove_all(into_);
  fs::create_directories(into_);
  // Well-formed but without entries, so it needs a message of its own instead of counting as
  // unpacked.
  EXPECT_EQ(extract({}), "the archive is empty");
}

// An installed bundle, a signing key, and releases built and signed here.
class Install : public Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    ASSERT_EQ(make_minisign_key(dir_, "k"), 0);
    auto key = parse_public_key(to_base64(read_file(dir_ / "k.pub")));
    ASSERT_TRUE(std::holds_alternative<PublicKey>(key));
    target_.key = std::get<PublicKey>(key);
    target_.require_signed_version = true;
    target_.identifier = identifier;
    // The bundle sits alone in `apps`, so anything an install leaves beside it shows up in a
    // listing of that folder. The file old-only is in no release: it is gone after a whole swap
    // and still there after a refused one.
    bundle_ = dir_ / "apps" / "Dovrane";
    write_file(bundle_ / "dovrane", "old program", fs::perms::owner_all);
    write_file(bundle_ / "bundle.json", R"({"identifier":"com.talveno.dovrane.desktop","version":"1.0.0"})");
    write_file(bundle_ / "old-only", "x");
    target_.executable = bundle_ / "dovrane";
  }

  // A valid release bundle. Tests remove or change entries by position, so the order has to stay
  // folder, program, bundle.json. The folder carries the version, unlike the installed `Dovrane`,
  // whose name a swap must keep.
  std::vector<Entry> bundle(const std::string& version = "1.0.1", const std::string& id = identifier) {
    return {{"Dovrane-" + version + "/", 'd', "", "", 0755},
            {"Dovrane-" + version + "/dovrane", 'f', "new program " + version, "", 0755},
            {"Dovrane-" + version + "/bundle.json", 'f',
             R"({"identifier":")" + id + R"(","version":")" + version + R"("})"}};
  }

  // A release of `entries` signed for `version`.
  Release release(const std::vector<Entry>& entries, const std::string& version = "1.0.1") {
    // The fixture keeps the bytes of the latest release, and install() uses those. Building a
    // second release therefore leaves an earlier Release object without its archive.
    bytes_ = targz(entries);
    write_file(dir_ / "r.tar.gz", bytes_);
    // An older signature is removed first, so that a failed signing cannot pass off the previous
    // one as new.
    fs::remove(dir_ / "r.tar.gz.minisig");
    EXPECT_EQ(run({"minisign", "-S", "-s", (dir_ / "k.key").string(), "-m", (dir_ / "r.tar.gz").string(), "-t",
                   "timestamp:1700000000\tfile:r.tar.gz\tversion:" + version}),
              0);
    Release r;
    r.version = version;
    r.url = "https://example.org/r.tar.gz";
    r.signature = to_base64(read_file(dir_ / "r.tar.gz.minisig"));
    return r;
  }

  std::optional<std::string> install(const Release& r) { return install_release(r, bytes_of(bytes_), target_); }

  // Compares the whole content of `apps`, so it also catches a staging or backup folder left
  // beside the bundle after a refusal.
  void expect_old_bundle_untouched() {
    EXPECT_EQ(read_file(bundle_ / "dovrane"), "old program");
    EXPECT_TRUE(fs::exists(bundle_ / "old-only"));
    EXPECT_EQ(listing(dir_ / "apps"), (std::vector<std::string>{"Dovrane", "Dovrane/bundle.json", "Dovrane/dovrane",
                                                                "Dovrane/old-only"}));
  }

  InstallTarget target_;
  fs::path bundle_;
  std::string bytes_;
};

TEST_F(Install, SwapsTheBundleAndLeavesNothingBehind) {
  Release r = release(bundle());
  ASSERT_EQ(install(r), std::nullopt);
  EXPECT_EQ(read_file(bundle_ / "dovrane"), "new program 1.0.1");
  EXPECT_FALSE(fs::exists(bundle_ / "old-only"));
  // The new bundle stands under the old name, not Dovrane-1.0.1, and nothing from the swap remains
  // next to it.
  EXPECT_EQ(listing(dir_ / "apps"),
            (std::vector<std::string>{"Dovrane", "Dovrane/bundle.json", "Dovrane/dovrane"}));
  EXPECT_NE(fs::status(bundle_ / "dovrane").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Install, ChecksTheSignatureAgain) {
  Release r = release(bundle());
  // Flips one bit after signing, as if the held archive had been altered between download and
  // install.
  bytes_[bytes_.size() / 2] ^= 0x20;
  EXPECT_EQ(install(r), "the signature does not match the archive");
  expect_old_bundle_untouched();

  Release other = release(bundle(), "1.0.2");
  other.version = "1.0.1";  // held as 1.0.1, signed for 1.0.2
  EXPECT_EQ(install(other), "the signature is for version 1.0.2");
  expect_old_bundle_untouched();
}

TEST_F(Install, RefusesBundlesThatAreNotThisApplicationsRelease) {
  struct Case {
    std::vector<Entry> entries;
    std::string want;
  };
  auto two = bundle();
  two.push_back({"Other/", 'd'});
  auto no_program = bundle();
  // Index 1 is the program in the order bundle() gives; the last entry, popped further down, is
  // bundle.json.
  no_program.erase(no_program.begin() + 1);
  auto not_executable = bundle();
  not_executable[1].mode = 0644;
  auto no_description = bundle();
  no_description.pop_back();
  const Case cases[] = {
      {two, "the archive does not hold exactly one bundle folder"},
      {{{"dovrane", 'f', "loose", "", 0755}, {"bundle.json", 'f', "{}"}}, "the archive does not hold exactly one bundle folder"},
      {{{"Dovrane", 'l', "", "."}}, "the archive does not hold exactly one bundle folder"},
      {no_program, "the archive's bundle has no program dovrane"},
      {not_executable, "the archive's bundle has no program dovrane"},
      {no_description, "the archive's bundle has no bundle.json"},
      {bundle("1.0.1", "org.example.other"), "the archive's bundle is not for com.talveno.dovrane.desktop"},
      {{{"D/", 'd'}, {"D/dovrane", 'f', "p", "", 0755}, {"D/bundle.json", 'f', R"({"identifier":"com.talveno.dovrane.desktop","version":"1.0.0"})"}},
       "the archive's bundle is not version 1.0.1"},
      {{{"D/", 'd'}, {"D/dovrane", 'f', "p", "", 0755}, {"D/bundle.json", 'f', "[]"}}, "the archive's bundle's bundle.json is not a JSON object"},
      {{{"D/", 'd'}, {"D/../../evil", 'f', "p"}}, "the archive entry \"D/../../evil\" leaves the folder"},
  };
  for (const auto& c : cases) {
    // Each archive is signed for 1.0.1, so the signature check passes and the refusal has to come
    // from unpacking or from the look at the bundle. That is how a bundle.json saying 1.0.0 is
    // caught under a valid signature for 1.0.1.
    EXPECT_EQ(install(release(c.entries)), c.want);
    expect_old_bundle_untouched();
  }
  EXPECT_FALSE(fs::exists(dir_ / "evil"));
}

TEST_F(Install, OnlyReplacesABundleOfThisApplication) {
  // Here the release is good and the installed side is wrong: a folder that does not describe
  // itself as this application must not be replaced, whatever the signature says.
  fs::remove(bundle_ / "bundle.json");
  EXPECT_EQ(install(release(bundle())), "the installed application at " + bundle_.string() + " has no bundle.json");
  write_file(bundle_ / "bundle.json", R"({"identifier":"org.example.other"})");
  EXPECT_EQ(install(release(bundle())),
            "the installed application at " + bundle_.string() + " is not for com.talveno.dovrane.desktop");
  EXPECT_EQ(read_file(bundle_ / "dovrane"), "old program");
}

// Makes `folder` read-only for this process: by permissions for an ordinary user, by a read-only
// bind mount in a mount namespace of its own for root (whom permissions do not stop). Runs `body`
// in a child process; its answer comes back through a pipe.
std::optional<std::string> in_read_only(const fs::path& folder, const std::function<std::optional<std::string>()>& body,
                                        std::string& skip) {
  if (geteuid() != 0) {
    // Read and execute still let the folder be listed and entered, but nothing can be created or
    // renamed in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = body();
    fs::permissions(folder, fs::perms::owner_all);
    return r;
  }
  // The child's answer starts with one letter: S and a reason when the mount could not be made, E
  // and the message when `body` failed, N when it succeeded. "Ecannot prepare" comes back as
  // "cannot prepare", and no answer at all means the child died.
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    // The order matters. The new namespace is made private first, so the mounts do not spread to
    // the rest of the system. The folder is then bound onto itself, because just a mount point can
    // be remounted, and that mount alone turns read-only. All of it vanishes with the child, so
    // nothing is unmounted.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      answer = "S" + std::string(std::strerror(errno));
    } else {
      auto r = body();
      answer = r ? "E" + *r : "N";
    }
    (void)!write(fds[1], answer.data(), answer.size());
    // Leaves without running the exit handlers and flushing the buffers copied from the parent,
    // which would repeat the test program's own output and cleanup.
    _exit(0);
  }
  // Without this the loop below would not see end of file, as the parent itself would still hold
  // the pipe open for writing.
  close(fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  // Waits after the pipe is drained, so a long answer cannot block the child on a full pipe while
  // the parent waits for it.
  waitpid(pid, nullptr, 0);
  if (answer.empty()) return "the child gave no answer";
  if (answer[0] == 'S') {
    skip = "no read-only mount for root here: " + answer.substr(1);
    return std::nullopt;
  }
  if (answer[0] == 'N') return std::nullopt;
  return answer.substr(1);
}

TEST_F(Install, AReadOnlyFolderFailsAndKeepsTheInstalledBundle) {
  Release r = release(bundle());
  std::string skip;
  auto error = in_read_only(dir_ / "apps", [&] { return install(r); }, skip);
  // Root inside a container may lack the right to mount, which says nothing about the installer,
  // so the test is skipped and not failed.
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("cannot prepare the update beside " + bundle_.string() + ": ", 0), 0u) << *error;
  // Valid for root too: the child's memory was a copy, but its file changes would have reached the
  // same disk.
  expect_old_bundle_untouched();
  // The same release installs once the folder can be written.
  EXPECT_EQ(install(r), std::nullopt);
  EXPECT_EQ(read_file(bundle_ / "dovrane"), "new program 1.0.1");
}

TEST_F(Install, WaitsWhileTheHoldFileExists) {
  Release r = release(bundle());
  target_.hold_file = dir_ / "hold";
  write_file(*target_.hold_file, "");
  // Runs on another thread because the install blocks while the file exists. The future from
  // std::async waits in its destructor, so `r` and the fixture outlive the install even if an
  // assertion below returns early.
  auto done = std::async(std::launch::async, [&] { return install(r); });
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(read_file(bundle_ / "dovrane"), "old program");
  fs::remove(*target_.hold_file);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(done.get(), std::nullopt);
  EXPECT_EQ(read_file(bundle_ / "dovrane"), "new program 1.0.1");
}

TEST(Relaunch, StartsTheProgramOnlyAfterThisProcessEnded) {
  fs::path dir = fs::temp_directory_path() / ("updater-relaunch-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path program = dir / "program", marker = dir / "started", ending = dir / "ending", seen = dir / "seen";
  // The program notes its arguments and whether the asking process had reached its end.
  write_file(program,
             "#!/bin/sh\nif [ -e '" + ending.string() + "' ]; then echo ended; else echo early; fi > '" + seen.string() +
                 "'\nprintf '%s\\n' \"$@\" > '" + marker.string() + "'\n",
             fs::perms::owner_all);
  // The child plays the application that asks for its own restart. It lives on for 300 ms after
  // asking and writes `ending` as its last act, so a program started too soon finds no such file
  // and notes "early".
  pid_t child = fork();
  if (child == 0) {
    auto e = relaunch_after_exit(program, {"--automation", "two words"});
    std::this_thread::sleep_for(300ms);
    std::ofstream(ending) << "x";
    _exit(e ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The relaunched program is no child of this process and cannot be waited for, so its marker is
  // polled for up to 30 s. The script writes `seen` before `marker`, so a filled marker means
  // `seen` is complete.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (read_file(marker).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  // The marker can be seen with its first bytes while the script is still writing, so it gets a
  // moment to finish.
  std::this_thread::sleep_for(100ms);
  // One line for each argument, so "two words" on a single line shows that it was passed on
  // unsplit.
  EXPECT_EQ(read_file(marker), "--automation\ntwo words\n");
  EXPECT_EQ(read_file(seen), "ended\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dovrane::updater
