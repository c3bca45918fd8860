/*
 * Pins the built configuration of the shell: identity, start window, content security policy,
 * updater settings and the table of which window may run which command. The tests read one
 * constant configuration, built on first use, so their order does not matter. Two parts vary with
 * cloud_env, the emulator addresses in connect-src and the test_echo command, and the tests branch
 * on it there.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lib.hpp"

using namespace dovrane;

namespace {
const Config& config() {
  static const Config c = build_config();
  return c;
}
// Returns a marker instead of an empty string, so an absent directive cannot pass for one without
// sources.
std::string sources(std::string_view directive) {
  for (auto& d : config().csp)
    if (d.name == directive) return d.sources;
  return "<missing>";
}
}  // namespace

TEST(Config, Identity) {
  const Config& c = config();
  EXPECT_EQ(c.product_name, "Dovrane");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.semver.major, 1u);
  EXPECT_EQ(c.semver.minor, 0u);
  EXPECT_EQ(c.semver.patch, 0u);
  EXPECT_EQ(c.identifier, "com.talveno.dovrane.desktop");
  EXPECT_EQ(c.identifier.size(), 27u);
  EXPECT_EQ(c.package_name, "dovrane-desktop");
  EXPECT_EQ(c.frontend_dist, "../app/dist");
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico", "icons/icon.png"}));
}

TEST(Config, OnePlannerWindow) {
  // Fatal on failure, because the next line indexes the list.
  ASSERT_EQ(config().windows.size(), 1u);
  const WindowConfig& w = config().windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Dovrane");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 520);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.background_throttling);
}

TEST(Config, TenDirectivesInOrder) {
  std::vector<std::string> names;
  for (auto& d : config().csp) names.push_back(d.name);
  // Comparing whole vectors checks the count, the names and their order at once.
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "base-uri", "connect-src", "font-src", "form-action", "frame-src",
                                             "img-src", "object-src", "script-src", "style-src"}));
  EXPECT_EQ(sources("default-src"), "'self'");
  EXPECT_EQ(sources("base-uri"), "'self'");
  EXPECT_EQ(sources("font-src"), "'self' data:");
  EXPECT_EQ(sources("form-action"), "'none'");
  EXPECT_EQ(sources("img-src"), "'self' data: blob:");
  EXPECT_EQ(sources("object-src"), "'none'");
  EXPECT_EQ(sources("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(sources("frame-src"), "https://www.google.com/recaptcha/ https://recaptcha.google.com/recaptcha/");
  // 33 + 1 + 39 characters: two addresses and the single space between them.
  EXPECT_EQ(sources("frame-src").size(), 73u);
  EXPECT_EQ(sources("script-src"), "'self' https://www.google.com/recaptcha/ https://www.gstatic.com/recaptcha/");
  EXPECT_EQ(sources("script-src").size(), 75u);
}

TEST(Config, ConnectSourcesAndTheEmulator) {
  const std::string cloud =
      "'self' ipc: http://ipc.localhost https://firestore.googleapis.com https://identitytoolkit.googleapis.com "
      "https://securetoken.googleapis.com https://firebaseappcheck.googleapis.com "
      "https://us-central1-dovrane-planner-prod.cloudfunctions.net https://www.google.com/recaptcha/";
  // The literal is joined from three pieces, and each of the first two must end in a space. The
  // length catches a space lost at a join, which would fuse two sources into one.
  EXPECT_EQ(cloud.size(), 273u);
  std::string connect = sources("connect-src");
  if (config().cloud_env == "emulator") {
    // The emulator addresses are added after the cloud ones, which stay in place.
    EXPECT_EQ(connect, cloud + " http://127.0.0.1:8080 http://127.0.0.1:9099 http://127.0.0.1:5001");
  } else {
    EXPECT_EQ(connect, cloud);
  }
}

TEST(Config, HeaderAddsTheScriptHashToScriptSrcOnly) {
  std::string hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  // Two quotes, the 7 characters of "sha256-" and 44 of base64 make 53. The quotes are part of the
  // source expression, so the caller supplies them.
  EXPECT_EQ(hash.size(), 53u);
  std::string header = config().csp_header(hash);
  EXPECT_EQ(header.find("default-src 'self'; base-uri 'self'; connect-src 'self' ipc: "), 0u);
  EXPECT_NE(header.find("script-src 'self' https://www.google.com/recaptcha/ https://www.gstatic.com/recaptcha/ " + hash +
                        "; style-src"),
            std::string::npos);
  // Equal first and last positions mean that the hash occurs once; the check above has already
  // shown that it is present, so both cannot be npos.
  EXPECT_EQ(header.find(hash), header.rfind(hash));
  EXPECT_EQ(config().csp_header().find("sha256"), std::string::npos);
}

TEST(Config, Updater) {
  const UpdaterConfig& u = config().updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_EQ(u.endpoints[0].size(), 46u);
  // rfind with position 0 can match at the start alone, which makes it a prefix test.
  EXPECT_EQ(u.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_NE(u.endpoints[0].find("/desktop/mac/latest.json"), std::string::npos);
  EXPECT_EQ(u.pubkey.size(), 152u);
  gsize len = 0;
  // The decoded buffer belongs to the caller, so it is copied with its explicit length and then
  // freed with g_free.
  guchar* decoded = g_base64_decode(u.pubkey.c_str(), &len);
  std::string file(reinterpret_cast<char*>(decoded), len);
  g_free(decoded);
  // The configured key is a whole minisign public key file in base64, comment line included, not
  // the bare key.
  EXPECT_EQ(file.rfind("untrusted comment: minisign public key ", 0), 0u);
  EXPECT_TRUE(u.require_signed_version);
}

TEST(Permissions, FortyEightOfTheProgramsOwn) {
  const Acl& acl = config().acl;
  // The table in the next test names 24 commands without the "shell:" prefix; an allow and a deny
  // for each make 48.
  ASSERT_EQ(acl.permissions.size(), 48u);
  std::set<std::string> ids;
  for (auto& p : acl.permissions) {
    ids.insert(p.id);
    // The id follows from the command: begin_sign_in becomes allow-begin-sign-in or
    // deny-begin-sign-in.
    std::string kebab = p.command;
    std::replace(kebab.begin(), kebab.end(), '_', '-');
    EXPECT_EQ(p.id, (p.allow ? "allow-" : "deny-") + kebab);
  }
  // The set drops duplicates, so 48 again means that the ids are distinct.
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_TRUE(ids.count("allow-begin-sign-in") && ids.count("deny-begin-sign-in"));
  EXPECT_EQ(acl.grants.size(), 3u);
}

TEST(Permissions, EveryCellOfTheTable) {
  // Columns: main, capture, timer.
  struct Row {
    const char* key;
    bool main, capture, timer;
  } rows[] = {
      {"begin_sign_in", 1, 0, 0},         {"calendar_permission", 1, 0, 0},    {"cancel_sign_in", 1, 0, 0},
      {"capture_result", 1, 0, 0},        {"capture_submit", 0, 1, 0},         {"check_for_update", 1, 0, 0},
      {"events_between", 1, 0, 0},        {"hide_quick_capture", 0, 1, 0},     {"install_update", 1, 0, 0},
      {"list_calendars", 1, 0, 0},        {"open_sign_in_page", 1, 0, 0},      {"request_calendar_access", 1, 0, 0},
      {"set_capture_shortcut", 1, 0, 0},  {"set_notification_answers", 1, 0, 0}, {"set_tray", 1, 0, 0},
      {"set_tray_menu", 1, 0, 0},         {"set_work_activity", 1, 0, 0},      {"show_notification", 1, 0, 0},
      {"show_planner", 0, 1, 1},          {"show_quick_capture", 0, 0, 0},     {"system_formats", 1, 0, 0},
      {"take_sign_in_token", 1, 0, 0},    {"timer_action", 0, 0, 1},           {"toggle_floating_timer", 1, 0, 1},
      {"shell:listen", 1, 1, 1},          {"shell:unlisten", 1, 1, 1},         {"shell:emit_to", 1, 0, 0},
      {"shell:set_theme", 1, 0, 0},       {"shell:start_dragging", 0, 0, 1},
  };
  const Acl& acl = config().acl;
  std::size_t keys = 0, entries = 0;
  for (auto& r : rows) {
    EXPECT_EQ(acl.allows(r.key, "main"), r.main) << r.key;
    EXPECT_EQ(acl.allows(r.key, "capture"), r.capture) << r.key;
    EXPECT_EQ(acl.allows(r.key, "timer"), r.timer) << r.key;
    EXPECT_FALSE(acl.allows(r.key, "other")) << r.key;
    // "*" is looked up as an ordinary label and must not act as a wildcard.
    EXPECT_FALSE(acl.allows(r.key, "*")) << r.key;
    int n = r.main + r.capture + r.timer;
    keys += n > 0;
    entries += n;
  }
  // There are 29 rows and one is all zeros, which leaves 28 keys. The columns hold 23 + 5 + 6 = 34
  // grants.
  EXPECT_EQ(keys, 28u);
  EXPECT_EQ(entries, 34u);
  // The bridge's test command is in the table of builds that are not for release, for every window.
  bool test_build = config().cloud_env != "prod";
  for (auto label : {"main", "capture", "timer"}) EXPECT_EQ(acl.allows("shell:test_echo", label), test_build) << label;
  EXPECT_FALSE(acl.allows("shell:test_echo", "other"));
  // test_echo adds one key and three window entries: 28 + 1 = 29 and 34 + 3 = 37.
  EXPECT_EQ(acl.resolved.size(), test_build ? 29u : 28u);
  EXPECT_EQ(acl.window_entries(), test_build ? 37u : 34u);
  // Command names must match exactly; neither case nor a trailing space is forgiven.
  EXPECT_FALSE(acl.allows("Set_tray", "main"));
  EXPECT_FALSE(acl.allows("set_tray ", "main"));
}
