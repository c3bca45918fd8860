// Menu-bar item as a StatusNotifierItem through libayatana-appindicator: the label is the title,
// the indicator's title the tooltip, the icon a PNG written from the RGBA bitmap.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "dovrane/platform/application.hpp"
#include "dovrane/platform/library.hpp"
#include "dovrane/platform/tray.hpp"
#include "gtk.util.hpp"

namespace dovrane::platform {

namespace {

// Builds a tray item with its menu and icon file, and passes the id of a chosen entry to a
// callback. A caller first makes entries with make_tray_entry and puts them in the spec for
// make_tray_item, which loads the indicator library, writes the icon, fills a GTK menu and joins
// these in one GtkTrayItem. Choosing an entry then runs GtkTrayItem::activated. Entries are shared
// between caller and item, so set_text and set_checked act on the live menu. Failures travel as
// text; from the setters an empty optional means success.
bool on_main_thread() { return gtk::is_main_thread(); }

// libayatana-appindicator (and its menu-export libraries), opened when the item is made rather than
// before every start.
struct Indicator {
  decltype(&app_indicator_new_with_path) new_with_path;
  decltype(&app_indicator_set_icon_full) set_icon_full;
  decltype(&app_indicator_set_title) set_title;
  decltype(&app_indicator_set_label) set_label;
  decltype(&app_indicator_get_label) get_label;
  decltype(&app_indicator_set_menu) set_menu;
  decltype(&app_indicator_set_status) set_status;
};

constexpr const char* indicator_soname = "libayatana-appindicator3.so.1";

const LibraryFunctions<Indicator>& indicator_library() {
  // The static is initialised once, so the outcome of the first attempt, a failure included, stays
  // for the rest of the process. GtkTrayItem keeps a reference to the bound table and relies on
  // that lifetime.
  static const auto functions = open_library<Indicator>(indicator_soname, [](auto& lib, Indicator& i) {
    // The chain stops at the first name that does not bind; the result is true only when all seven
    // are found.
    return lib.bind(i.new_with_path, "app_indicator_new_with_path") &&
           lib.bind(i.set_icon_full, "app_indicator_set_icon_full") &&
           lib.bind(i.set_title, "app_indicator_set_title") && lib.bind(i.set_label, "app_indicator_set_label") &&
           lib.bind(i.get_label, "app_indicator_get_label") && lib.bind(i.set_menu, "app_indicator_set_menu") &&
           lib.bind(i.set_status, "app_indicator_set_status");
  });
  return functions;
}

// Runs f on the main thread and waits (inline when already there); the loop-gone text once it ended.
std::optional<std::string> on_main(const std::function<std::optional<std::string>()>& f) {
  std::optional<std::string> result;
  if (!gtk::invoke_on_main_and_wait([&] { result = f(); })) return std::string(loop_gone_text);
  return result;
}

class GtkEntry final : public TrayMenuEntry {
 public:
  // A new GTK widget starts with a floating reference. Sinking it makes this entry an owner, so
  // the widget outlives a menu that held it; the destructor gives back that one reference.
  GtkEntry(std::string id, GtkWidget* widget, bool checkable)
      : id_(std::move(id)), widget_(GTK_WIDGET(g_object_ref_sink(widget))), checkable_(checkable) {}
  ~GtkEntry() override { g_object_unref(widget_); }

  const std::string& id() const override { return id_; }
  bool checkable() const override { return checkable_; }

  std::optional<std::string> set_text(const std::string& text) override {
    return on_main([&]() -> std::optional<std::string> {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
      return std::nullopt;
    });
  }

  std::optional<std::string> set_checked(bool checked) override {
    // Must come first: the GTK_CHECK_MENU_ITEM cast below holds only for a widget built as a check
    // item.
    if (!checkable_) return std::string("not a check item");
    return on_main([&]() -> std::optional<std::string> {
      // GTK emits "activate" inside the next call when the mark changes, so the flag has to be up
      // before it and down right after, or later real choices would be ignored.
      setting_ = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked);
      setting_ = false;
      return std::nullopt;
    });
  }

  GtkWidget* widget() const { return widget_; }
  // Marks set from code emit "activate" too; those are not menu choices.
  bool setting() const { return setting_; }

 private:
  std::string id_;
  GtkWidget* widget_;
  bool checkable_;
  bool setting_ = false;
};

std::filesystem::path icon_folder() {
  const char* runtime = g_get_user_runtime_dir();
  // An unset or empty runtime folder falls back to the temporary one. With /run/user/1000 the
  // result is /run/user/1000/dovrane-tray.
  std::filesystem::path base = runtime && *runtime ? runtime : g_get_tmp_dir();
  // One instance runs per session, so a fixed folder is enough and nothing piles up across runs.
  return base / "dovrane-tray";
}

class GtkTrayItem final : public TrayItem {
 public:
  GtkTrayItem(const Indicator& api, AppIndicator* indicator, GtkWidget* menu,
              std::vector<std::shared_ptr<GtkEntry>> entries,
              std::function<void(const std::string&)> on_event)
      : api_(api),
        indicator_(indicator),
        menu_(GTK_WIDGET(g_object_ref_sink(menu))),
        entries_(std::move(entries)),
        on_event_(std::move(on_event)) {
    for (auto& entry : entries_) {
      // The signal connection owns this object: GLib runs the deleting lambda when the handler is
      // disconnected or the widget goes away, so the destructor has nothing to free here.
      auto* bound = new Bound{this, entry.get()};
      g_signal_connect_data(entry->widget(), "activate", G_CALLBACK(&GtkTrayItem::activated), bound,
                            [](gpointer data, GClosure*) { delete static_cast<Bound*>(data); },
                            GConnectFlags(0));
    }
  }
  ~GtkTrayItem() override {
    g_object_unref(indicator_);
    g_object_unref(menu_);
  }

  std::optional<std::string> set_title(const std::string& title) override {
    // The second string is the guide from which a host may reserve width; passing the title itself
    // asks for just the room it needs.
    api_.set_label(indicator_, title.c_str(), title.c_str());
    return std::nullopt;
  }

  std::optional<std::string> set_tooltip(const std::string& tooltip) override {
    api_.set_title(indicator_, tooltip.c_str());
    return std::nullopt;
  }

  std::optional<std::string> shown_title() const override {
    // An empty optional means the label cannot be read from this thread, while an empty string
    // means that no label is set.
    if (!on_main_thread()) return std::nullopt;
    const char* label = api_.get_label(indicator_);
    return std::string(label ? label : "");
  }

 private:
  struct Bound {
    GtkTrayItem* item;
    GtkEntry* entry;
  };

  static void activated(GtkMenuItem*, gpointer data) {
    auto* bound = static_cast<Bound*>(data);
    if (bound->entry->setting()) return;
    if (bound->entry->checkable()) {
      // GTK flips a check item when it is chosen; the mark follows only set_checked.
      auto* check = GTK_CHECK_MENU_ITEM(bound->entry->widget());
      // Undoes GTK's flip. Choosing an unchecked item arrives here with active already TRUE, so
      // set_checked(false) restores it; the nested "activate" finds setting() true and returns
      // early.
      bound->entry->set_checked(!gtk_check_menu_item_get_active(check));
    }
    // Called after the mark is restored, so a callback that itself calls set_checked has the last
    // word.
    if (bound->item->on_event_) bound->item->on_event_(bound->entry->id());
  }

  const Indicator& api_;
  AppIndicator* indicator_;
  GtkWidget* menu_;
  std::vector<std::shared_ptr<GtkEntry>> entries_;
  std::function<void(const std::string&)> on_event_;
};

std::optional<std::string> write_icon(const TrayIcon& icon, const std::filesystem::path& file) {
  // Four bytes per pixel without row padding: 22 by 22 needs exactly 1936 bytes. Widening to
  // size_t before multiplying keeps large dimensions from overflowing int.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return std::string("the icon is not a whole RGBA bitmap");
  // The pixbuf borrows the pixels and has no destroy function, so icon.rgba must outlive it; it is
  // released when this function returns.
  gtk::gobject_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
  if (!pixbuf) return std::string("could not hold the icon");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
    std::string text = error ? error->message : "could not write the icon";
    g_clear_error(&error);
    return text;
  }
  return std::nullopt;
}

}  // namespace

Made<TrayMenuEntry> make_tray_entry(const std::string& id, const std::string& text, bool enabled, bool checkable,
                                    bool checked) {
  GtkWidget* widget = checkable ? gtk_check_menu_item_new_with_label(text.c_str())
                                : gtk_menu_item_new_with_label(text.c_str());
  if (!widget) return {nullptr, "could not build the menu entry " + id};
  gtk_widget_set_sensitive(widget, enabled);
  // No "activate" handler is connected yet, so the starting mark is not reported as a choice.
  if (checkable) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  gtk_widget_show(widget);
  return {std::make_shared<GtkEntry>(id, widget, checkable), {}};
}

Made<TrayItem> make_tray_item(TrayItemSpec spec) {
  const Indicator* api = indicator_library().get();
  if (!api) return {nullptr, "could not create the menu bar item: " + indicator_library().error};
  auto dir = icon_folder();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return {nullptr, "could not write the menu bar icon: " + error.message()};
  // A template image has no counterpart in the protocol; the host draws the alpha as it is.
  const std::string icon_name = "dovrane-tray";
  // The file has to exist before the indicator is told its name and folder.
  if (auto failed = write_icon(spec.icon, dir / (icon_name + ".png")))
    return {nullptr, "could not write the menu bar icon: " + *failed};

  GtkWidget* menu = gtk_menu_new();
  std::vector<std::shared_ptr<GtkEntry>> entries;
  for (auto& part : spec.menu) {
    if (std::holds_alternative<TrayMenuSeparator>(part)) {
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_widget_show(separator);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
      continue;
    }
    // Only entries from make_tray_entry have the widget needed here. A null pointer fails the cast
    // too and gets the same error.
    auto entry = std::dynamic_pointer_cast<GtkEntry>(std::get<std::shared_ptr<TrayMenuEntry>>(part));
    if (!entry) {
      // The menu is still floating and has no owner yet; sinking and then releasing it frees it on
      // this early return.
      g_object_ref_sink(menu);
      g_object_unref(menu);
      return {nullptr, "a menu entry of another backend"};
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry->widget());
    entries.push_back(entry);
  }

  // The icon is named without ".png" and looked up in dir, passed as the icon theme path.
  AppIndicator* indicator = api->new_with_path(spec.id.c_str(), icon_name.c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (!indicator) {
    g_object_ref_sink(menu);
    g_object_unref(menu);
    return {nullptr, "could not create the menu bar item"};
  }
  api->set_icon_full(indicator, icon_name.c_str(), spec.tooltip.c_str());
  api->set_title(indicator, spec.tooltip.c_str());
  // StatusNotifierItem hosts open the menu on a left click as well; a click on the icon alone has no
  // handler (no secondary activate target).
  api->set_menu(indicator, GTK_MENU(menu));
  // A new indicator starts passive, so it is activated only once its icon, title and menu are in
  // place.
  api->set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  auto item =
      std::make_shared<GtkTrayItem>(*api, indicator, menu, std::move(entries), std::move(spec.on_menu_event));
  return {item, {}};
}

}  // namespace dovrane::platform
