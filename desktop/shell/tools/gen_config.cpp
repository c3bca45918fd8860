// Build-time generator: the configuration document (app.json) and the permission files
// (permissions/) become one C++ source defining dovrane::build_config().
//
//   gen_config --app app.json --permissions dir --env emulator|prod [--set NAME=VALUE]... [--version X] --out file.cpp
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& text) {
  std::cerr << "gen_config: " << text << "\n";
  std::exit(1);
}

// Parses a file and refuses repeated keys, which a plain parse would silently merge.
Json read_strict(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::set<std::string>> keys;
  try {
    return Json::parse(text.str(), [&](int, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::object_start) keys.emplace_back();
      if (event == Json::parse_event_t::object_end) keys.pop_back();
      if (event == Json::parse_event_t::key && !keys.back().insert(parsed.get<std::string>()).second)
        die(path.string() + ": repeated key " + parsed.dump());
      return true;
    });
  } catch (const Json::exception& e) {
    die(path.string() + ": " + e.what());
  }
}

std::string substitute(const std::string& text, const std::map<std::string, std::string>& settings) {
  static const std::regex placeholder(R"(\$\{([A-Z0-9_]+)\})");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), placeholder);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += text.substr(last, it->position() - last);
    auto found = settings.find((*it)[1].str());
    if (found == settings.end() || found->second.empty()) die("no value for the build setting " + (*it)[1].str());
    out += found->second;
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

std::string lit(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string kebab(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

const Json& need(const Json& object, const std::string& key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) die(where + ": missing " + key);
  return object.at(key);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path app_path, permissions_dir, out_path;
  std::string env = "prod";
  std::map<std::string, std::string> overrides;
  std::string version;  // a release's version in place of app.json's
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--app") app_path = next();
    else if (a == "--permissions") permissions_dir = next();
    else if (a == "--out") out_path = next();
    else if (a == "--env") env = next();
    else if (a == "--version") version = next();
    else if (a == "--set") {
      std::string kv = next();
      auto eq = kv.find('=');
      if (eq == std::string::npos) die("--set needs NAME=VALUE");
      overrides[kv.substr(0, eq)] = kv.substr(eq + 1);
    } else die("unknown argument " + a);
  }
  if (env != "prod" && env != "emulator" && env != "dev") die("unknown build environment " + env);

  Json app = read_strict(app_path);
  std::map<std::string, std::string> settings;
  for (auto& [k, v] : need(app, "settings", "app.json").items()) settings[k] = v.get<std::string>();
  for (auto& [k, v] : overrides) {
    if (!settings.count(k)) die("unknown build setting " + k);
    settings[k] = v;
  }
  auto sub = [&](const Json& v) { return substitute(v.get<std::string>(), settings); };

  std::ostringstream o;
  o << "// Generated from app.json and permissions/ by tools/gen_config; do not edit.\n"
    << "#include \"lib.hpp\"\n\nnamespace dovrane {\n\nConfig build_config() {\n  Config c;\n";
  o << "  c.product_name = " << lit(need(app, "productName", "app.json")) << ";\n";
  o << "  c.version = " << lit(version.empty() ? need(app, "version", "app.json").get<std::string>() : version) << ";\n";
  o << "  c.identifier = " << lit(need(app, "identifier", "app.json")) << ";\n";
  const Json& package = need(app, "package", "app.json");
  o << "  c.description = " << lit(need(package, "description", "package")) << ";\n";
  o << "  c.package_name = " << lit(need(package, "packageName", "package")) << ";\n";
  o << "  c.frontend_dist = " << lit(need(need(app, "build", "app.json"), "frontendDist", "build")) << ";\n";
  o << "  c.cloud_env = " << lit(env) << ";\n";
  for (auto& icon : need(need(app, "bundle", "app.json"), "icons", "bundle"))
    o << "  c.icons.push_back(" << lit(icon) << ");\n";

  const Json& app_section = need(app, "app", "app.json");
  for (auto& w : need(app_section, "windows", "app")) {
    o << "  {\n    WindowConfig w;\n";
    o << "    w.label = " << lit(need(w, "label", "window")) << ";\n";
    o << "    w.url = " << lit(need(w, "url", "window")) << ";\n";
    o << "    w.title = " << lit(need(w, "title", "window")) << ";\n";
    o << "    w.width = " << need(w, "width", "window").get<double>() << ";\n";
    o << "    w.height = " << need(w, "height", "window").get<double>() << ";\n";
    if (w.contains("minWidth")) o << "    w.min_width = " << w["minWidth"].get<double>() << ";\n";
    if (w.contains("minHeight")) o << "    w.min_height = " << w["minHeight"].get<double>() << ";\n";
    o << "    w.center = " << (w.value("center", false) ? "true" : "false") << ";\n";
    std::string throttling = w.value("backgroundThrottling", std::string("throttle"));
    if (throttling != "disabled" && throttling != "throttle" && throttling != "suspend")
      die("unknown backgroundThrottling " + throttling);
    o << "    w.background_throttling = " << (throttling == "disabled" ? "false" : "true") << ";\n";
    o << "    c.windows.push_back(std::move(w));\n  }\n";
  }

  const Json& security = need(app_section, "security", "app");
  const Json* extra = nullptr;
  if (env == "emulator" && security.contains("emulator")) extra = &security["emulator"];
  for (auto& [name, sources] : need(security, "csp", "security").items()) {
    std::string joined;
    auto add = [&](const Json& list) {
      for (auto& s : list) joined += (joined.empty() ? "" : " ") + sub(s);
    };
    add(sources);
    if (extra && extra->contains(name)) add((*extra)[name]);
    o << "  c.csp.push_back({" << lit(name) << ", " << lit(joined) << "});\n";
  }
  if (extra)
    for (auto& [name, _] : extra->items())
      if (!need(security, "csp", "security").contains(name)) die("emulator sources for unknown directive " + name);

  const Json& updater = need(need(app, "plugins", "app.json"), "updater", "plugins");
  for (auto& e : need(updater, "endpoints", "updater")) o << "  c.updater.endpoints.push_back(" << lit(sub(e)) << ");\n";
  o << "  c.updater.pubkey = " << lit(sub(need(updater, "pubkey", "updater"))) << ";\n";
  o << "  c.updater.require_signed_version = " << (need(updater, "requireSignedVersion", "updater").get<bool>() ? "true" : "false")
    << ";\n";
  {
    // Every text of the section gets its settings filled in, so the release check sees what runs.
    std::function<Json(const Json&)> fill = [&](const Json& v) -> Json {
      if (v.is_string()) return sub(v);
      if (v.is_array()) { Json a = Json::array(); for (auto& e : v) a.push_back(fill(e)); return a; }
      if (v.is_object()) { Json m = Json::object(); for (auto& [k, e] : v.items()) m[k] = fill(e); return m; }
      return v;
    };
    o << "  c.updater.section = Json::parse(" << lit(fill(updater).dump()) << ");\n";
  }

  // Permissions: the program's manifest gives allow-/deny- per command; the shell's manifest maps
  // its permission ids to its page commands.
  std::map<std::string, std::pair<std::string, bool>> permission;  // id -> (command key, allow)
  Json manifest = read_strict(permissions_dir / "app.json");
  for (auto& cmd : need(manifest, "commands", "permissions/app.json")) {
    std::string name = cmd.get<std::string>();
    for (bool allow : {true, false}) {
      std::string id = (allow ? "allow-" : "deny-") + kebab(name);
      if (!permission.emplace(id, std::make_pair(name, allow)).second) die("repeated permission " + id);
      o << "  c.acl.permissions.push_back({" << lit(id) << ", " << lit(name) << ", " << (allow ? "true" : "false")
        << "});\n";
    }
  }
  Json shell = read_strict(permissions_dir / "shell.json");
  for (auto& [id, key] : need(shell, "permissions", "permissions/shell.json").items())
    if (!permission.emplace(id, std::make_pair(key.get<std::string>(), true)).second) die("repeated permission " + id);

  std::map<std::string, std::vector<std::string>> resolved;
  std::map<std::string, std::set<std::string>> denied;
  std::vector<fs::path> grant_files;
  for (auto& entry : fs::directory_iterator(permissions_dir / "grants"))
    if (entry.path().extension() == ".json") grant_files.push_back(entry.path());
  std::sort(grant_files.begin(), grant_files.end());
  static const std::regex label_pattern("^[A-Za-z0-9_:/-]+$");
  for (auto& file : grant_files) {
    Json grant = read_strict(file);
    if (!grant.value("local", false)) die(file.string() + ": only the application's local pages are granted");
    std::vector<std::string> ids;
    for (auto& p : need(grant, "permissions", file.string())) {
      std::string id = p.get<std::string>();
      if (!permission.count(id)) die(file.string() + ": unknown permission " + id);
      ids.push_back(id);
    }
    for (auto& w : need(grant, "windows", file.string())) {
      std::string label = w.get<std::string>();
      if (!std::regex_match(label, label_pattern)) die(file.string() + ": window patterns are exact labels: " + label);
      o << "  c.acl.grants[" << lit(label) << "] = {";
      for (std::size_t i = 0; i < ids.size(); ++i) o << (i ? ", " : "") << lit(ids[i]);
      o << "};\n";
      for (auto& id : ids) {
        auto& [key, allow] = permission[id];
        if (allow) {
          auto& labels = resolved[key];
          if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        } else {
          denied[key].insert(label);
        }
      }
    }
  }
  for (auto& [key, labels] : denied)
    for (auto& label : labels) std::erase(resolved[key], label);
  // Builds that are not for release grant the bridge's test command to every window of the table.
  if (env != "prod") {
    std::set<std::string> labels;
    for (auto& [key, granted] : resolved) labels.insert(granted.begin(), granted.end());
    resolved["shell:test_echo"].assign(labels.begin(), labels.end());
  }
  for (auto& [key, labels] : resolved) {
    if (labels.empty()) continue;
    o << "  c.acl.resolved[" << lit(key) << "] = {";
    for (std::size_t i = 0; i < labels.size(); ++i) o << (i ? ", " : "") << lit(labels[i]);
    o << "};\n";
  }

  o << "  auto semver = parse_semver(c.version);\n"
    << "  if (!semver) throw FatalError(\"invalid version in the configuration: \" + c.version);\n"
    << "  c.semver = *semver;\n"
    << "  for (auto& [label, ids] : c.acl.grants)\n"
    << "    if (label.empty() || label.find_first_of(\"*?[\") != std::string::npos)\n"
    << "      throw FatalError(\"invalid window pattern in the permission table: \" + label);\n"
    << "  return c;\n}\n\n}  // namespace dovrane\n";

  fs::create_directories(out_path.parent_path());
  std::string text = o.str();
  // Leave an unchanged file alone so dependants are not rebuilt.
  std::ifstream old(out_path, std::ios::binary);
  std::stringstream previous;
  if (old) previous << old.rdbuf();
  if (!old || previous.str() != text) {
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + out_path.string());
  }
  return 0;
}
