// The calendar store on Linux: a vdir tree read with libical (gtk.calendar_vdir.cpp), its root a
// setting, changes watched with GFileMonitor, and the access decision kept in a small state file,
// asked for with a dialog.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "dovrane/platform/calendar.hpp"
#include "gtk.calendar_vdir.hpp"
#include "gtk.util.hpp"

namespace dovrane::platform {

namespace {

namespace fs = std::filesystem;

// In the configuration folder: the access decision ("granted", "denied", "restricted"), and an
// optional path of the tree's root (default: the "calendars" folder of the user's data folder).
constexpr const char* access_file = "calendar-access";
constexpr const char* root_file = "calendar-root";
// Change notices closer together than this become one.
constexpr guint notice_delay_ms = 150;

// Tells a file that cannot be opened (no value) from an empty or blank one (an empty string);
// read_status treats the two differently. Blanks at both ends and a carriage return at the end are
// cut, so "  granted \r" gives "granted".
std::optional<std::string> first_line(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

// A missing or blank setting falls back to the default folder. A leading "~/" stands for the home
// folder; other text is taken as written, so a relative path depends on the working directory.
fs::path tree_root(const fs::path& config_dir) {
  if (auto line = first_line(config_dir / root_file); line && !line->empty()) {
    // The slash is cut along with the tilde, since joining a path that begins with "/" would
    // replace the home folder instead of extending it.
    if (line->rfind("~/", 0) == 0) return fs::path(g_get_home_dir()) / line->substr(2);
    return fs::path(*line);
  }
  return fs::path(g_get_user_data_dir()) / "calendars";
}

int read_status(const fs::path& config_dir) {
  std::error_code ec;
  fs::path path = config_dir / access_file;
  // Only a file known to be absent counts as undecided, the one state in which the user is asked.
  // If the check itself fails, the answer is restricted.
  if (!fs::exists(path, ec)) return ec ? calendar_restricted : calendar_not_determined;
  auto word = first_line(path);
  if (!word) return calendar_restricted;  // there, but unreadable
  if (*word == "granted") return calendar_full_access;
  if (*word == "restricted") return calendar_restricted;
  // Any other word, and an empty file too, counts as a refusal.
  return calendar_denied;
}

// Writes a temporary file in the same folder and renames it over the old one, so a reader finds
// either the old decision or the new one, never half a word.
bool write_status(const fs::path& config_dir, const char* word) {
  std::error_code ec;
  // The error is not looked at here, because opening the file below fails if the folder is
  // missing.
  fs::create_directories(config_dir, ec);
  fs::path path = config_dir / access_file;
  fs::path temp = config_dir / (std::string(access_file) + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    out << word << "\n";
    // Flushing inside the block brings a write error, such as a full disk, to light before the old
    // file is replaced.
    if (!out.flush()) return false;
  }
  fs::rename(temp, path, ec);
  return !ec;
}

// The pointers lead to string literals, so nothing has to be freed.
struct Texts {
  const char* question;
  const char* detail;
  const char* deny;
  const char* allow;
};

// Looks at the user's first language alone and matches its beginning, so "ko_KR.UTF-8" selects
// Korean. Languages other than Korean and Japanese get English.
Texts dialog_texts() {
  const char* const* languages = g_get_language_names();
  std::string language = languages && languages[0] ? languages[0] : "";
  if (language.rfind("ko", 0) == 0)
    return {"“Dovrane”에서 캘린더에 접근하려고 해요",
            "플래너에 보여 드리고 회의 전에 알려 드리려고 캘린더 일정을 읽어요. 이 컴퓨터 안에서만 읽어요.",
            "허용 안 함", "허용"};
  if (language.rfind("ja", 0) == 0)
    return {"“Dovrane”がカレンダーへのアクセスを求めています",
            "プランナーに表示し、会議の前にお知らせするためにカレンダーの予定を読み取ります。このコンピュータの中でだけ読み取ります。",
            "許可しない", "許可"};
  return {"“Dovrane” would like to access your calendars",
          "Dovrane reads your calendar events to show them in your planner and remind you before meetings, only on "
          "this computer.",
          "Don't Allow", "Allow"};
}

// The one access question on screen, and everyone waiting for its answer. main-thread
struct Question {
  GtkWidget* dialog = nullptr;
  std::vector<std::function<void(bool)>> waiting;
  fs::path config_dir;
};
// Set exactly while a question is open. ask() allocates it and on_response() takes it over and
// frees it.
Question* question = nullptr;

void on_response(GtkDialog* dialog, gint response, gpointer) {
  std::unique_ptr<Question> asked(question);
  // Cleared before the callbacks run: one that asks again then opens a new question instead of
  // growing the list being walked below.
  question = nullptr;
  bool granted = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog answers nothing: the decision stays open for a later request.
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    // A decision that could not be stored is reported as not granted, in line with what the state
    // file will say at the next read.
    if (!write_status(asked->config_dir, granted ? "granted" : "denied")) granted = false;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  for (auto& done : asked->waiting) done(granted);
}

// main-thread
void ask(const fs::path& config_dir, std::function<void(bool)> done) {
  // A request made while the dialog is open joins it, so one click answers them all.
  if (question) {
    question->waiting.push_back(std::move(done));
    return;
  }
  Texts texts = dialog_texts();
  // The text is passed as an argument to "%s", so a percent sign in it would not be read as a
  // format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts.question);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.deny, GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.allow, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), "Dovrane");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  question = new Question{dialog, {}, config_dir};
  question->waiting.push_back(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Keeps no copy of the calendars: each read scans the tree again and so sees the files as they are
// now. The root is fixed at construction, so a changed root setting takes a new store.
class VdirStore final : public CalendarStore {
 public:
  VdirStore(fs::path config_dir, fs::path root) : config_dir_(std::move(config_dir)), root_(std::move(root)) {}

  std::vector<CalendarRecord> calendars() override {
    std::vector<CalendarRecord> out;
    for (auto& c : vdir::scan(root_)) out.push_back(c.record);
    return out;
  }

  std::vector<CalendarEventRecord> events(double start, double end, const std::vector<std::string>& ids) override {
    return vdir::read_events(vdir::scan(root_), start, end, ids);
  }

  // A decision already made is reported at once, on the caller's thread; otherwise `done` runs
  // later on the main thread. The task copies the folder path, so the store may be gone by then.
  void request_full_access(std::function<void(bool)> done) override {
    int status = read_status(config_dir_);
    if (status != calendar_not_determined) {
      done(status == calendar_full_access);
      return;
    }
    // When the loop has ended the task is dropped, and `done` with it.
    gtk::invoke_on_main([config_dir = config_dir_, done = std::move(done)]() mutable { ask(config_dir, std::move(done)); });
  }

 private:
  fs::path config_dir_;
  fs::path root_;
};

// Monitors on the root, the account folders and the calendar folders; a change of the tree's
// shape re-reads which folders are watched. Lives on the main thread.
class Watcher {
 public:
  Watcher(fs::path root, std::function<void()> changed) : root_(std::move(root)), changed_(std::move(changed)) {
    rewatch();
  }
  // The timer and the signal handlers hold a plain pointer to this object, so both are removed
  // before it goes. As they run on the main loop, the watcher has to be destroyed on that thread.
  ~Watcher() {
    if (timer_) g_source_remove(timer_);
    for (auto& [path, monitor] : monitors_) {
      g_signal_handlers_disconnect_by_data(monitor.get(), this);
      g_file_monitor_cancel(monitor.get());
    }
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  // Compares the folders that should be watched with those that are: monitors no longer needed are
  // dropped, missing ones added and the others left running, so their changes are not lost.
  void rewatch() {
    std::set<fs::path> wanted;
    for (auto& folder : vdir::watched_folders(root_)) wanted.insert(folder);
    for (auto it = monitors_.begin(); it != monitors_.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      g_signal_handlers_disconnect_by_data(it->second.get(), this);
      g_file_monitor_cancel(it->second.get());
      // erase() returns the next entry, which keeps the loop valid after a removal.
      it = monitors_.erase(it);
    }
    for (auto& folder : wanted) {
      if (monitors_.count(folder)) continue;
      gtk::gobject_ptr<GFile> file(g_file_new_for_path(folder.c_str()));
      GError* error = nullptr;
      // With this flag a move is reported as a move or rename instead of a separate deletion and
      // creation.
      GFileMonitor* monitor = g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
      if (!monitor) {
        if (error) g_error_free(error);
        // A folder that cannot be watched stays out of the map, so the next rewatch tries it
        // again.
        continue;
      }
      g_signal_connect(monitor, "changed", G_CALLBACK(&Watcher::on_changed), this);
      monitors_.emplace(folder, gtk::gobject_ptr<GFileMonitor>(monitor));
    }
  }

  static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // A file being written sends a stream of these; the end of the write follows as its own event.
    if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT) return;
    // The first change starts the timer and later ones do not extend it: changes at 0, 50 and 140
    // ms give one notice at about 150 ms, and one at 200 ms starts the next.
    if (!self->timer_) self->timer_ = g_timeout_add(notice_delay_ms, &Watcher::on_quiet, self);
  }

  static gboolean on_quiet(gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // The source ends with this call, so its id is forgotten first; otherwise the destructor could
    // remove a source that no longer exists, and no later change would start a timer.
    self->timer_ = 0;
    // Done before the notice, so new folders are already watched when the observer reads the tree.
    self->rewatch();
    self->changed_();
    return G_SOURCE_REMOVE;
  }

  fs::path root_;
  std::function<void()> changed_;
  std::map<fs::path, gtk::gobject_ptr<GFileMonitor>> monitors_;
  // Zero means that no notice is pending; GLib does not give out zero as a source id.
  guint timer_ = 0;
};

class VdirService final : public CalendarService {
 public:
  explicit VdirService(fs::path config_dir) : config_dir_(std::move(config_dir)) {}

  // Read from the file each time, so an answer just given in the dialog shows at once.
  int authorization_status() override { return read_status(config_dir_); }

  std::shared_ptr<CalendarStore> make_store() override {
    return std::make_shared<VdirStore>(config_dir_, tree_root(config_dir_));
  }

  // The returned handle is the watch itself: letting go of the last copy stops the notices. Call
  // this and drop the handle on the main thread, where the monitors report.
  std::shared_ptr<void> observe_changes(std::function<void()> changed) override {
    return std::make_shared<Watcher>(tree_root(config_dir_), std::move(changed));
  }

 private:
  fs::path config_dir_;
};

}  // namespace

std::unique_ptr<CalendarService> make_calendar_service(const std::filesystem::path& config_dir) {
  return std::make_unique<VdirService>(config_dir);
}

}  // namespace dovrane::platform
