// The install: the archive unpacked safely beside the bundle (libarchive), the bundles swapped by
// rename with the old one kept until the new one is in place, and the restart by exec.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "updater.hpp"

namespace dovrane::updater {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The entry's path as plain components: "./a//b/" -> "a/b". Empty for the root itself. The error
// text when it is absolute or steps up.
struct Cleaned {
  std::string path;
  std::string error;
};
Cleaned clean_path(std::string_view name, std::string_view what) {
  if (name.empty()) return {{}, "the archive has an entry without a name"};
  if (name.front() == '/') return {{}, "the archive " + std::string(what) + " " + in_quotes(name) + " has an absolute path"};
  std::string out;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    std::string_view part = name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (part == "..") return {{}, "the archive " + std::string(what) + " " + in_quotes(name) + " leaves the folder"};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return {out, {}};
}

// A symbolic link stays inside when its target is relative, its ".." components all come first and
// do not climb above the root from the link's folder. Links are only written into real folders, so
// checking each one like this keeps every chain of them inside too.
bool link_stays_inside(std::string_view entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = 0;
  for (char c : entry)
    if (c == '/') ++depth;  // the link's folder is `depth` levels below the root
  bool climbing = true;
  std::size_t at = 0;
  while (at <= target.size()) {
    std::size_t slash = target.find('/', at);
    std::string_view part = target.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (part == "..") {
      if (!climbing || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      climbing = false;
    }
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string error_of(archive* a) {
  const char* e = archive_error_string(a);
  return e ? std::string(e) : std::string("unknown archive error");
}

std::string random_suffix() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> d(0, 35);
  std::string s;
  for (int i = 0; i < 10; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[d(rd)];
  return s;
}

std::string system_error(int code) { return std::strerror(code); }

// Reads bundle.json; the error text when it is missing, unreadable or names another application
// (or, with `version`, another version).
std::optional<std::string> check_bundle(const fs::path& folder, const std::string& identifier,
                                        const std::optional<std::string>& version, std::string_view which) {
  fs::path file = folder / bundle_file;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string(which) + " has no " + std::string(bundle_file);
  std::stringstream text;
  text << in.rdbuf();
  Json b = Json::parse(text.str(), nullptr, false);
  if (b.is_discarded() || !b.is_object()) return std::string(which) + "'s " + std::string(bundle_file) + " is not a JSON object";
  auto id = b.find("identifier");
  if (id == b.end() || !id->is_string() || id->get<std::string>() != identifier)
    return std::string(which) + " is not for " + identifier;
  if (version) {
    auto v = b.find("version");
    if (v == b.end() || !v->is_string() || v->get<std::string>() != *version)
      return std::string(which) + " is not version " + *version;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> extract_archive(std::span<const unsigned char> bytes, const fs::path& into) {
  std::error_code ec;
  fs::path root = fs::canonical(into, ec);  // the prefix must hold no symbolic link (see SECURE_SYMLINKS)
  if (ec) return "the folder " + into.string() + " cannot be used: " + ec.message();

  std::unique_ptr<archive, ReadCloser> reader(archive_read_new());
  std::unique_ptr<archive, WriteCloser> writer(archive_write_disk_new());
  if (!reader || !writer) return std::string("the archive reader could not start");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return "the archive cannot be read: " + error_of(reader.get());

  std::set<std::string> files, folders;
  bool any = false;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return "the archive cannot be read: " + error_of(reader.get());
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    auto cleaned = clean_path(name, "entry");
    if (!cleaned.error.empty()) return cleaned.error;
    const std::string& path = cleaned.path;

    const char* hardlink = archive_entry_hardlink(entry);
    mode_t type = archive_entry_filetype(entry);
    bool folder = type == AE_IFDIR;
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return "the archive entry " + in_quotes(name) + " is not a file, folder or link";
    if (path.empty()) {
      if (!folder) return "the archive entry " + in_quotes(name) + " has no name";
      continue;  // "./" itself: the folder exists already
    }
    if (folder ? files.count(path) != 0 : (files.count(path) != 0 || folders.count(path) != 0))
      return "the archive entry " + in_quotes(name) + " appears twice";
    (folder ? folders : files).insert(path);

    if (type == AE_IFLNK && !hardlink) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(path, target))
        return "the archive link " + in_quotes(name) + " points outside the folder";
    }
    if (hardlink) {
      auto link = clean_path(hardlink, "link");
      if (!link.error.empty()) return link.error;
      if (link.path.empty() || files.count(link.path) == 0)
        return "the archive link " + in_quotes(name) + " points outside the folder";
      archive_entry_set_hardlink(entry, (root / link.path).c_str());
    }
    archive_entry_set_pathname(entry, (root / path).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);  // no set-id or sticky bits
    archive_entry_set_uid(entry, getuid());
    archive_entry_set_gid(entry, getgid());

    r = archive_write_header(writer.get(), entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return "the archive entry " + in_quotes(name) + " cannot be written: " + error_of(writer.get());
    if (archive_entry_size(entry) > 0 && !hardlink) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return "the archive cannot be read: " + error_of(reader.get());
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return "the archive entry " + in_quotes(name) + " cannot be written: " + error_of(writer.get());
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return "the archive entry " + in_quotes(name) + " cannot be written: " + error_of(writer.get());
    any = true;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return "the archive cannot be written: " + error_of(writer.get());
  if (!any) return std::string("the archive is empty");
  return std::nullopt;
}

std::optional<std::string> install_release(const Release& release, std::span<const unsigned char> bytes,
                                           const InstallTarget& target) {
  if (target.hold_file) {
    std::error_code ec;
    while (fs::exists(*target.hold_file, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  if (auto e = verify(target.key, release.signature, bytes,
                      target.require_signed_version ? std::optional<std::string>(release.version) : std::nullopt))
    return e;

  const fs::path bundle = target.executable.parent_path();
  const fs::path parent = bundle.parent_path();
  const fs::path program = target.executable.filename();
  if (bundle.empty() || parent.empty() || bundle == parent) return "the application at " + target.executable.string() + " is not in a bundle folder";
  if (auto e = check_bundle(bundle, target.identifier, std::nullopt, "the installed application at " + bundle.string()))
    return e;

  // Beside the bundle, so the swap is a rename on one file system.
  std::string stage_name = (parent / (".dovrane-update-XXXXXX")).string();
  if (!mkdtemp(stage_name.data())) return "cannot prepare the update beside " + bundle.string() + ": " + system_error(errno);
  const fs::path stage = stage_name;
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{stage};

  if (auto e = extract_archive(bytes, stage)) return e;

  std::vector<fs::path> top;
  for (const auto& entry : fs::directory_iterator(stage)) top.push_back(entry.path());
  if (top.size() != 1 || fs::is_symlink(top[0]) || !fs::is_directory(top[0]))
    return std::string("the archive does not hold exactly one bundle folder");
  const fs::path fresh = top[0];
  auto status = fs::symlink_status(fresh / program);
  if (!fs::is_regular_file(status) || (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return "the archive's bundle has no program " + program.string();
  if (auto e = check_bundle(fresh, target.identifier, release.version, "the archive's bundle")) return e;

  const fs::path old = parent / (".dovrane-old-" + random_suffix());
  if (std::rename(bundle.c_str(), old.c_str()) != 0)
    return "cannot move the installed application aside: " + system_error(errno);
  if (std::rename(fresh.c_str(), bundle.c_str()) != 0) {
    int code = errno;
    if (std::rename(old.c_str(), bundle.c_str()) != 0)
      return "cannot put the new application in place (" + system_error(code) +
             ") nor the old one back: " + system_error(errno) + "; it is at " + old.string();
    return "cannot put the new application in place: " + system_error(code);
  }
  std::error_code ec;
  fs::remove_all(old, ec);  // a leftover here is harmless; the new bundle is in place
  return std::nullopt;
}

std::optional<std::string> relaunch_after_exit(const fs::path& program, const std::vector<std::string>& args) {
  // Everything the helper needs is made before the fork: after it only read, execv and _exit run.
  std::vector<std::string> text{program.string()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "cannot restart: " + system_error(errno);
  pid_t pid = fork();
  if (pid < 0) {
    int code = errno;
    close(fds[0]);
    close(fds[1]);
    return "cannot restart: " + system_error(code);
  }
  if (pid == 0) {
    close(fds[1]);
    // The shell's signal handlers and masks are not the new program's.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaction(sig, &plain, nullptr);
    // The write end closes when this process's parent ends, in whatever way it ends.
    char byte;
    for (;;) {
      ssize_t n = read(fds[0], &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[0]);
  // The write end stays open (close-on-exec) for the rest of this process's life.
  return std::nullopt;
}

}  // namespace dovrane::updater
