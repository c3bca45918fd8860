/*
 * Turns a page's message into a checked command call and a reply. A message is parsed strictly and
 * tested against the permission table; then a "shell:" command is answered directly, while others
 * go to the dispatcher, which checks the arguments and runs the registered body on the calling
 * thread or on a worker. Command bodies, managed states and setup steps have to be registered
 * before messages and setup need them. The shell also serves embedded assets, creates the
 * configured windows, and passes window events on.
 */
#include "lib.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <iostream>
#include <limits>
#include <set>
#include <thread>

#include "windows.hpp"

namespace dovrane {

// ---- texts ----

namespace texts {
std::string name(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // Reading as unsigned keeps bytes from 0x80 up out of the control-character test, so UTF-8 text
  // passes unchanged.
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
std::string not_allowed(std::string_view key) { return "Command " + name(key) + " not allowed by ACL"; }
std::string not_found(std::string_view command) { return "command " + name(command) + " not found"; }
std::string bad_argument(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + name(key) + "` for command `" + name(command) + "`: " + std::string(detail);
}
std::string bad_message(std::string_view detail) { return "invalid command message: " + std::string(detail); }
}  // namespace texts

// ---- semantic versions ----

namespace {

// Accepts "0" and "10" but not "", "01" or a number beyond 64 bits, which from_chars reports as an
// error. The output pointer may be null when just the check is wanted.
bool numeric_identifier(std::string_view s, std::uint64_t* out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing must have used every character; "1x" would otherwise pass as 1.
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (out) *out = v;
  return true;
}

// Leading zeros are refused only in all-digit parts of a pre-release: "01" fails there, but passes
// as build metadata, and "01a" passes in both.
bool dotted_identifiers(std::string_view s, bool pre) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, doubled or trailing dot; after a trailing dot the start equals the size,
    // and the part is empty.
    if (part.empty()) return false;
    bool digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') digits = false;
    }
    if (pre && digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build part is cut first because it may contain "-" itself. Example: "1.2.3-rc.1+b-5" gives
  // build "b-5", then pre-release "rc.1", then the core "1.2.3".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    // An empty part after "+" fails here, so an empty build string in a result means there was no
    // "+" at all.
    if (!dotted_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!dotted_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    if (!numeric_identifier(part, parts[i])) return std::nullopt;
    start = dot + 1;
  }
  return v;
}

// ---- configuration ----

bool Acl::allows(std::string_view command_key, std::string_view label) const {
  auto it = resolved.find(std::string(command_key));
  // A command without an entry is refused for every window.
  if (it == resolved.end()) return false;
  return std::find(it->second.begin(), it->second.end(), label) != it->second.end();
}

// Counts pairs of command and window, so a window listed under three commands counts three times.
std::size_t Acl::window_entries() const {
  std::size_t n = 0;
  for (auto& [key, labels] : resolved) n += labels.size();
  return n;
}

std::string Config::csp_header(std::string_view script_hash) const {
  std::string out;
  for (auto& d : csp) {
    if (!out.empty()) out += "; ";
    out += d.name;
    std::string sources = d.sources;
    // The hash extends script-src alone and needs that directive to be present; it does not add
    // one.
    if (d.name == "script-src" && !script_hash.empty()) sources += " " + std::string(script_hash);
    // A directive without sources is written as its bare name, with no trailing space.
    if (!sources.empty()) out += " " + sources;
  }
  return out;
}

// ---- outcomes and calls ----

Outcome Outcome::error(std::string text) {
  Outcome o;
  o.error_ = std::move(text);
  return o;
}
// Lets a function that reports failure as optional text end a command body directly; no text means
// success.
Outcome Outcome::from(const std::optional<std::string>& error) { return error ? Outcome::error(*error) : Outcome(); }
// Tells answer() to send nothing. The body then has to keep the call's reply and settle it itself,
// or the page waits on.
Outcome Outcome::later() {
  Outcome o;
  o.later_ = true;
  return o;
}

// The typed readers throw on a missing key or a wrong type. For keys in the command table
// read_argument has ruled that out beforehand; otherwise dispatch turns the exception into an
// error reply.
bool Call::boolean(std::string_view key) const { return args.at(std::string(key)).get<bool>(); }
std::string Call::string(std::string_view key) const { return args.at(std::string(key)).get<std::string>(); }
// The conversion itself does not check the range; that is done by read_integer before the body
// runs.
std::int32_t Call::int32(std::string_view key) const { return args.at(std::string(key)).get<std::int32_t>(); }
std::int64_t Call::int64(std::string_view key) const { return args.at(std::string(key)).get<std::int64_t>(); }
std::optional<std::string> Call::string_or_null(std::string_view key) const {
  const Json& v = args.at(std::string(key));
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
std::optional<std::vector<std::string>> Call::strings_or_null(std::string_view key) const {
  const Json& v = args.at(std::string(key));
  if (v.is_null()) return std::nullopt;
  return v.get<std::vector<std::string>>();
}
// The reference points into this call's arguments and must not outlive the call.
const Json& Call::value(std::string_view key) const { return args.at(std::string(key)); }
Outcome Call::bad_argument(std::string_view key, std::string_view detail) const {
  return Outcome::error(texts::bad_argument(command, key, detail));
}

namespace {

// Builds the "found" half of a type error. With wrong(), the number 5 where text is needed gives
// "invalid type: integer `5`, expected a string".
std::string type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string wrong(const Json& v, std::string_view expected) {
  return "invalid type: " + type_word(v) + ", expected " + std::string(expected);
}

template <class T>
std::optional<std::string> read_integer(const Json& v, std::string_view name) {
  // The library's integer test is also true for unsigned values, so both tests are needed to pick
  // out signed ones. Its parser stores negative numbers as signed and the others as unsigned.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    auto n = v.get<std::int64_t>();
    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
      return "invalid value: integer `" + v.dump() + "`, expected " + std::string(name);
    return std::nullopt;
  }
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // Compared as unsigned, because 2^63 converted to a signed type would turn negative and slip
    // under the limit.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return "invalid value: integer `" + v.dump() + "`, expected " + std::string(name);
    return std::nullopt;
  }
  // A number written with a fraction lands here too: 3.0 is a floating point value and is refused.
  return wrong(v, name);
}

}  // namespace

// Returns the error text, or nothing when the value fits. The output is filled before the type
// check, so use it only when no error came back. A nullable argument may be null but its key must
// still be present.
std::optional<std::string> read_argument(const Json& args, const ArgSpec& spec, Json& out) {
  auto it = args.find(std::string(spec.key));
  if (it == args.end()) return "missing required key " + std::string(spec.key);
  const Json& v = *it;
  out = v;
  switch (spec.kind) {
    case Kind::boolean:
      return v.is_boolean() ? std::nullopt : std::optional(wrong(v, "a boolean"));
    case Kind::string:
      return v.is_string() ? std::nullopt : std::optional(wrong(v, "a string"));
    case Kind::int32:
      return read_integer<std::int32_t>(v, "i32");
    case Kind::int64:
      return read_integer<std::int64_t>(v, "i64");
    case Kind::string_or_null:
      return v.is_string() || v.is_null() ? std::nullopt : std::optional(wrong(v, "a string or null"));
    case Kind::strings_or_null:
      if (v.is_null()) return std::nullopt;
      if (!v.is_array()) return wrong(v, "a sequence of strings or null");
      // The error describes the offending element, not the list.
      for (auto& e : v)
        if (!e.is_string()) return wrong(e, "a string");
      return std::nullopt;
    case Kind::timer_press: {
      auto press = windows::read_timer_press(v);
      if (auto* error = std::get_if<std::string>(&press)) return *error;
      // The body gets the record rebuilt from the parsed press rather than the page's own object.
      out = windows::to_json(std::get<TimerPress>(press));
      return std::nullopt;
    }
    case Kind::any:
      return std::nullopt;
  }
  return std::nullopt;
}

const std::vector<CommandSpec>& command_table() {
  using K = Kind;
  // Each row holds the name, where the body runs, the arguments in checking order, and optionally
  // the one window label that may call it with the text for refusing others. An empty label leaves
  // the decision to the permission table. A command needs both a row here and a registered body to
  // be callable.
  static const std::vector<CommandSpec> table = {
      {"system_formats", Mode::sync, {}, {}, {}},
      {"install_update", Mode::async, {}, {}, {}},
      {"check_for_update", Mode::async, {}, {}, {}},
      {"set_work_activity", Mode::sync, {{"on", K::boolean}}, {}, {}},
      {"set_tray", Mode::sync, {{"title", K::string}, {"tooltip", K::string}}, {}, {}},
      {"show_notification", Mode::sync,
       {{"id", K::int32}, {"title", K::string}, {"body", K::string}, {"answers", K::boolean}}, {}, {}},
      {"set_tray_menu", Mode::sync, {{"labels", K::any}}, {}, {}},
      {"set_notification_answers", Mode::sync, {{"labels", K::any}}, {}, {}},
      {"events_between", Mode::async,
       {{"startMs", K::int64}, {"endMs", K::int64}, {"calendarIds", K::strings_or_null}}, {}, {}},
      {"list_calendars", Mode::async, {}, {}, {}},
      {"request_calendar_access", Mode::async, {}, {}, {}},
      {"calendar_permission", Mode::async, {}, {}, {}},
      {"open_sign_in_page", Mode::async, {{"url", K::string}}, {}, {}},
      {"take_sign_in_token", Mode::async, {{"state", K::string}}, "main", texts::not_planner},
      {"cancel_sign_in", Mode::async, {}, {}, {}},
      {"begin_sign_in", Mode::async, {}, {}, {}},
      {"set_capture_shortcut", Mode::async, {{"shortcut", K::string}}, "main", texts::not_planner},
      {"hide_quick_capture", Mode::async, {{"giveBack", K::boolean}}, "capture", texts::not_capture},
      {"capture_result", Mode::async, {{"id", K::string}, {"ok", K::boolean}, {"reason", K::string_or_null}}, "main",
       texts::not_planner},
      {"capture_submit", Mode::async, {{"id", K::string}, {"text", K::string}}, "capture", texts::not_capture},
      {"timer_action", Mode::async, {{"press", K::timer_press}}, "timer", texts::not_timer},
      {"show_quick_capture", Mode::async, {}, {}, {}},
      {"toggle_floating_timer", Mode::async, {{"visible", K::boolean}}, {}, {}},
      {"show_planner", Mode::async, {}, {}, {}},
  };
  return table;
}

// ---- dispatcher ----

Dispatcher::Dispatcher(std::vector<CommandSpec> table) : table_(std::move(table)) {}

// The pointer leads into the dispatcher's own table. handle() stores it beside the body, so the
// table must not change after registration.
const CommandSpec* Dispatcher::spec(std::string_view name) const {
  // Names are 8 to 24 bytes; comparing lengths first rules most out at once.
  for (auto& s : table_)
    if (s.name.size() == name.size() && s.name == name) return &s;
  return nullptr;
}

void Dispatcher::handle(std::string_view name, Body body) {
  const CommandSpec* s = spec(name);
  // A name without a row, or a second body for the same name, is a programming mistake and stops
  // registration at once instead of showing up at the first call.
  if (!s) throw FatalError("no command `" + std::string(name) + "` in the command table");
  if (bodies_.count(std::string(name))) throw FatalError("command `" + std::string(name) + "` registered twice");
  bodies_.emplace(std::string(name), std::make_pair(s, std::move(body)));
}

bool Dispatcher::handles(std::string_view name) const { return bodies_.count(std::string(name)) != 0; }

namespace {

void answer(const std::shared_ptr<platform::Reply>& reply, const Outcome& outcome) {
  // A postponed outcome is left to the body, which settles the reply later.
  if (!reply || outcome.is_later()) return;
  if (outcome.error_text()) {
    reply->reject(*outcome.error_text());
    return;
  }
  // Results may carry text from outside the program; bytes that are not valid UTF-8 become the
  // replacement character, where the default handler would throw.
  reply->resolve(outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Arguments are checked first, then the calling window, then the body runs. A call from the wrong
// window with a bad argument therefore gets the argument error.
Outcome execute(Shell& shell, const CommandSpec& spec, const Body& body, Call& call) {
  Json checked = Json::object();
  for (auto& arg : spec.args) {
    Json value;
    if (auto error = read_argument(call.args, arg, value))
      return Outcome::error(texts::bad_argument(spec.name, arg.key, *error));
    checked[std::string(arg.key)] = std::move(value);
  }
  // Keys outside the table stay readable by bodies that take records (`any`).
  for (auto& [key, value] : call.args.items())
    if (!checked.contains(key)) checked[key] = value;
  // From here on the body sees the checked values, including any that read_argument rebuilt.
  call.args = std::move(checked);
  if (!spec.guard_label.empty() && call.caller != spec.guard_label) return Outcome::error(std::string(spec.guard_text));
  return body(shell, call);
}

}  // namespace

// False means that no body is registered and the reply is untouched, so the caller has to answer.
// After true, the reply is settled here, by the worker, or later by the body.
bool Dispatcher::dispatch(Shell& shell, Call call) const {
  auto it = bodies_.find(call.command);
  if (it == bodies_.end()) return false;
  const CommandSpec* s = it->second.first;
  const Body* body = &it->second.second;
  // Sync bodies hold up the calling thread until they return, so anything slow belongs in an async
  // command.
  if (s->mode == Mode::sync) {
    Outcome outcome;
    try {
      outcome = execute(shell, *s, *body, call);
    } catch (const std::exception& e) {
      outcome = Outcome::error("command " + call.command + " failed: " + e.what());
    }
    answer(call.reply, outcome);
    return true;
  }
  // The task owns the call, while the shell, the row and the body are borrowed; they stay valid
  // because the shell's destructor joins the workers before its other members go. The lambda is
  // mutable because execute() rewrites the arguments.
  shell.spawn([&shell, s, body, call = std::move(call)]() mutable {
    Outcome outcome;
    try {
      outcome = execute(shell, *s, *body, call);
    } catch (const std::exception& e) {
      outcome = Outcome::error("command " + call.command + " failed: " + e.what());
    } catch (...) {
      // The worker loop swallows whatever escapes a task, so without this branch the page would
      // never get an answer.
      outcome = Outcome::error("command " + call.command + " failed");
    }
    answer(call.reply, outcome);
  });
  return true;
}

// ---- strict message parsing ----

namespace {

// The two private types are not JSON exceptions, so they pass through the parser and reach their
// own handlers, each with its own message.
struct Repeated {
  std::string key;
};
struct TooDeep {};

constexpr int max_depth = 256;

}  // namespace

std::optional<Message> parse_message(std::string_view text, std::string& error) {
  // Tested before parsing, so an oversized message costs no parsing work.
  if (text.size() > max_message_bytes) {
    error = texts::bad_message("larger than " + std::to_string(max_message_bytes) + " bytes");
    return std::nullopt;
  }
  // One set of keys for each object currently open, innermost last. {"x":1,"x":2} is refused,
  // while {"a":{"x":1},"x":2} passes because the two keys belong to different objects. The parser
  // alone would accept the repetition silently.
  std::vector<std::set<std::string>> keys;
  Json doc;
  try {
    doc = Json::parse(
        text,
        [&](int depth, Json::parse_event_t event, Json& parsed) {
          if (depth > max_depth) throw TooDeep{};
          switch (event) {
            case Json::parse_event_t::object_start: keys.emplace_back(); break;
            case Json::parse_event_t::object_end: keys.pop_back(); break;
            case Json::parse_event_t::key:
              if (!keys.back().insert(parsed.get<std::string>()).second) throw Repeated{parsed.get<std::string>()};
              break;
            default: break;
          }
          // True keeps the parsed value; false would drop it from the document.
          return true;
        },
        true);
  } catch (const Repeated& r) {
    error = texts::bad_message("repeated key `" + r.key + "`");
    return std::nullopt;
  } catch (const TooDeep&) {
    error = texts::bad_message("nested too deeply");
    return std::nullopt;
  } catch (const Json::exception& e) {
    error = texts::bad_message(e.what());
    return std::nullopt;
  }
  // Presence is tested before the lookup because the index operator on a mutable object would
  // insert a missing key as null.
  if (!doc.is_object() || !doc.contains("cmd") || !doc["cmd"].is_string()) {
    error = texts::bad_message("no command name");
    return std::nullopt;
  }
  Message m;
  m.cmd = doc["cmd"].get<std::string>();
  // Missing and null arguments both become an empty object, so later code can rely on having an
  // object.
  if (!doc.contains("args") || doc["args"].is_null()) {
    m.args = Json::object();
  } else if (doc["args"].is_object()) {
    m.args = std::move(doc["args"]);
  } else {
    error = texts::bad_message("arguments of " + texts::name(m.cmd) + " are not an object");
    return std::nullopt;
  }
  return m;
}

// ---- brotli ----

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  // The smart pointer destroys the decoder on every way out of the loop.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  char buffer[1 << 16];
  for (;;) {
    // The output window starts afresh on each pass, while the input position carries over from the
    // last one.
    std::size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // What was produced is the buffer size minus the space left: with 65,000 of 65,536 bytes
    // unused, 536 are appended.
    out.append(buffer, sizeof buffer - available_out);
    // Bytes left over after the end of the stream make the whole input invalid.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // All input was supplied at the start, so a request for more means it is cut short. The one
    // remaining result, a full output buffer, goes round the loop again.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;
  }
}

// ---- the async runtime ----

struct Shell::Runtime {
  // Guards the queue, the worker list, the idle count and the stop mark.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> workers;
  // Workers now waiting for a task; a woken worker still counts until it has the mutex back.
  std::size_t idle = 0;
  bool stopping = false;

  // The comparison runs after the push. With one idle worker the first task starts no thread, but
  // a second one queued before that worker wakes makes 2 against 1 and starts another. Workers
  // stay until shutdown, so the pool keeps its largest size.
  void spawn(std::function<void()> task) {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
    // More queued tasks than sleeping workers: start another, so a blocking task never starves.
    if (tasks.size() > idle) workers.emplace_back([this] { work(); });
    cv.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      // The condition is tested again after each wake-up, since a wait can end without cause or
      // another worker may have taken the task.
      while (tasks.empty() && !stopping) {
        ++idle;
        cv.wait(lock);
        --idle;
      }
      // The queue is looked at before the stop mark takes effect, so tasks already queued still
      // run at shutdown.
      if (tasks.empty()) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      // The task runs without the mutex, so it can call spawn() itself and other workers can go
      // on.
      lock.unlock();
      try {
        task();
      } catch (...) {
        // An exception ends only its task.
      }
      lock.lock();
    }
  }

  ~Runtime() {
    {
      // Set under the mutex so that a worker between its test and its wait cannot miss the wake-up
      // and sleep for good.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    cv.notify_all();
    for (auto& t : workers)
      if (t.joinable()) t.join();
  }
};

// ---- the shell ----

Shell::Shell(platform::Application& app) : app_(app), runtime_(std::make_unique<Runtime>()) {}

// The workers are joined first, while the states, links and configuration their tasks may use
// through the shell still exist.
Shell::~Shell() { runtime_.reset(); }

void Shell::put_state(std::type_index type, std::shared_ptr<void> object, const char* name) {
  std::lock_guard lock(states_mutex_);
  // A second state of the same type is refused rather than replaced, because pointers handed out
  // by get_state would otherwise dangle.
  if (states_.count(type)) throw FatalError(std::string("state for type ") + name + " is already managed");
  states_.emplace(type, std::move(object));
  state_names_.emplace_back(name);
}

// Null when the type was not registered. The lock covers the lookup alone; a state used from
// several threads needs its own protection.
void* Shell::get_state(std::type_index type) const {
  std::lock_guard lock(states_mutex_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Shell::state_order() const {
  std::lock_guard lock(states_mutex_);
  return state_names_;
}

void Shell::add_setup_step(std::string_view name, SetupStep step) {
  // Steps have to be named in the fixed order list, because run_setup walks that list and would
  // silently pass over any other name.
  if (std::find(std::begin(setup_order), std::end(setup_order), name) == std::end(setup_order))
    throw FatalError("unknown setup step `" + std::string(name) + "`");
  if (setup_steps_.count(name)) throw FatalError("setup step `" + std::string(name) + "` registered twice");
  setup_steps_.emplace(std::string(name), std::move(step));
}

// The order comes from the list, not from registration. A step nobody registered is skipped, and
// the first error keeps the later ones from running.
std::optional<std::string> Shell::run_setup() {
  for (auto name : setup_order) {
    auto it = setup_steps_.find(name);
    if (it == setup_steps_.end()) continue;
    if (auto error = it->second(*this)) return error;
  }
  return std::nullopt;
}

std::optional<std::string> Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return app_.deliver_event(label, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<std::string> Shell::run_on_main(const std::function<void()>& task) {
  // On the main thread the task runs in place; posting it and waiting would block the very loop
  // that has to run it.
  if (app_.on_main_thread()) {
    task();
    return std::nullopt;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (!app_.post([task, done] {
        task();
        done->set_value();
      }))
    return std::string(platform::loop_gone_text);
  // Gives up this side's share of the promise, leaving the queued task as its owner. If the loop
  // drops that task unrun, the promise dies with it and get() ends with an error; with the share
  // kept, it would wait forever.
  done.reset();
  try {
    future.get();
  } catch (const std::future_error&) {
    return std::string(platform::loop_gone_text);  // dropped unrun at shutdown
  }
  return std::nullopt;
}

void Shell::spawn(std::function<void()> task) { runtime_->spawn(std::move(task)); }

void Shell::configure(Config config, const AssetTable* assets) {
  config_ = std::move(config);
  assets_ = assets;
}

namespace {
constexpr std::string_view csp_header_name = "Content-Security-Policy";
}

platform::AssetResponse Shell::serve(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  if (assets_) {
    for (auto& file : assets_->files) {
      if (file.path != path) continue;
      auto body = brotli_decompress(file.data, file.size);
      // The data is decompressed on each request, and a failure is reported as a server error
      // instead of a partial body.
      if (!body) return {500, "text/plain", "corrupt embedded file", {}};
      bool index = path == "/index.html";
      // The script hash goes to the index page alone; other files carry the policy without it.
      std::string csp = config_.csp_header(index ? assets_->index_script_hash : std::string_view{});
      return {200, std::string(file.mime), std::move(*body), {{std::string(csp_header_name), csp}}};
    }
  }
  return {404, "text/plain", "not found", {}};
}

namespace {

std::string no_window(std::string_view label) { return "window not found: " + std::string(label); }

bool event_name_ok(const std::string& name) {
  if (name.empty()) return false;
  // The parameter is unsigned because isalnum is undefined for negative character values.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace

// True means the reply has been settled, whether with a value or a refusal; false means the
// command is unknown and the caller must answer.
bool Shell::shell_command(const std::string& label, const std::string& command, const Json& args,
                          const std::shared_ptr<platform::Reply>& reply) {
  // Returns true so that a check can reject and leave in one statement, with the command still
  // counted as handled.
  auto fail = [&](std::string_view key, std::string detail) {
    reply->reject(texts::bad_argument(command, key, detail));
    return true;
  };
  // A null for a nullable argument leaves the output empty. After success with nullable false the
  // output holds a value, so the callers may dereference it.
  auto string_arg = [&](std::string_view key, bool nullable, std::optional<std::string>& out) -> std::optional<std::string> {
    Json v;
    if (auto e = read_argument(args, {key, nullable ? Kind::string_or_null : Kind::string}, v)) return e;
    if (v.is_string()) out = v.get<std::string>();
    return std::nullopt;
  };
  if (command == shell_commands::listen) {
    std::optional<std::string> event, target;
    if (auto e = string_arg("event", false, event)) return fail("event", *e);
    if (!event_name_ok(*event)) return fail("event", "event names hold only letters, digits, `-`, `/`, `:` and `_`");
    if (auto e = string_arg("target", true, target)) return fail("target", *e);
    std::uint32_t id;
    {
      // Messages may ask for ids at the same time; the lock keeps each id from being given out
      // twice.
      std::lock_guard lock(listen_mutex_);
      id = next_listener_++;
    }
    reply->resolve(std::to_string(id));
    return true;
  }
  if (command == shell_commands::unlisten) {
    std::optional<std::string> event;
    if (auto e = string_arg("event", false, event)) return fail("event", *e);
    Json id;
    if (auto e = read_argument(args, {"id", Kind::int64}, id)) return fail("id", *e);
    // No listener is recorded by the listen branch, so there is nothing to remove and valid
    // arguments are enough.
    reply->resolve("null");
    return true;
  }
  if (command == shell_commands::emit_to) {
    std::optional<std::string> target, event;
    if (auto e = string_arg("label", false, target)) return fail("label", *e);
    if (auto e = string_arg("event", false, event)) return fail("event", *e);
    if (!event_name_ok(*event)) return fail("event", "event names hold only letters, digits, `-`, `/`, `:` and `_`");
    // A missing payload is sent as null.
    Json payload = args.contains("payload") ? args.at("payload") : Json();
    // A window that does not exist yet has no listener; the event is simply not delivered.
    (void)emit_to(*target, *event, payload);
    reply->resolve("null");
    return true;
  }
  if (command == shell_commands::set_theme) {
    std::optional<std::string> target, theme;
    if (auto e = string_arg("label", false, target)) return fail("label", *e);
    if (auto e = string_arg("theme", true, theme)) return fail("theme", *e);
    std::optional<platform::Theme> value;
    // An empty theme equals neither word and skips the last branch too, so a null from the page
    // reaches set_theme as no value, while an unknown word is refused.
    if (theme == "light") {
      value = platform::Theme::light;
    } else if (theme == "dark") {
      value = platform::Theme::dark;
    } else if (theme) {
      return fail("theme", "unknown variant `" + *theme + "`, expected `light` or `dark`");
    }
    auto w = window(*target);
    if (!w) {
      reply->reject(no_window(*target));
      return true;
    }
    if (auto e = w->set_theme(value)) {
      reply->reject(*e);
    } else {
      reply->resolve("null");
    }
    return true;
  }
  if (command == shell_commands::start_dragging) {
    // Uses the label of the calling window, not an argument, so a page can start dragging its own
    // window only.
    auto w = window(label);
    if (!w) {
      reply->reject(no_window(label));
      return true;
    }
    if (auto e = w->start_dragging()) {
      reply->reject(*e);
    } else {
      reply->resolve("null");
    }
    return true;
  }
#ifdef DOVRANE_BRIDGE_TEST_HOOKS
  if (command == shell_commands::test_echo) {
    Json value, later, delay;
    if (auto e = read_argument(args, {"value", Kind::any}, value)) return fail("value", *e);
    if (auto e = read_argument(args, {"later", Kind::boolean}, later)) return fail("later", *e);
    if (auto e = read_argument(args, {"delayMs", Kind::int32}, delay)) return fail("delayMs", *e);
    if (!later.get<bool>()) {
      answer(reply, value);
      return true;
    }
    // The wait happens on a worker, so other messages go on meanwhile. The delay is limited to one
    // minute: 90,000 becomes 60,000 and a negative value 0.
    spawn([reply, value = std::move(value), ms = std::clamp(delay.get<int>(), 0, 60'000)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      answer(reply, value);
    });
    return true;
  }
#endif
  return false;
}

void Shell::receive(const std::string& label, std::string message, std::shared_ptr<platform::Reply> reply) {
  std::string error;
  auto parsed = parse_message(message, error);
  if (!parsed) {
    reply->reject(error);
    return;
  }
  // The permission table is the first gate: nothing of a refused call runs.
  if (!config_.acl.allows(parsed->cmd, label)) {
    reply->reject(texts::not_allowed(parsed->cmd));
    return;
  }
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  if (parsed->cmd.rfind("shell:", 0) == 0) {
    if (!shell_command(label, parsed->cmd, parsed->args, reply)) reply->reject(texts::not_found(parsed->cmd));
    return;
  }
  // The command name is copied, not moved, because the not-found text below still needs it; the
  // arguments are moved and must not be read from the parsed message again.
  Call call{parsed->cmd, label, std::move(parsed->args), reply};
  if (!dispatcher_.dispatch(*this, std::move(call))) reply->reject(texts::not_found(parsed->cmd));
}

// The handlers keep a pointer to this shell, so it has to stay in place and alive for as long as
// the application may call them.
void Shell::start() {
  app_.on_run_event([this](const platform::RunEvent& e) { return on_run_event(e); });
  app_.on_window_event([this](platform::Window& w, const platform::WindowEvent& e) { return on_window_event(w, e); });
  app_.on_second_instance([this](std::vector<std::string> args, std::string cwd) { on_second_instance(args, cwd); });
  app_.on_message([this](const std::string& label, std::string message, std::shared_ptr<platform::Reply> reply) {
    receive(label, std::move(message), std::move(reply));
  });
  app_.serve_assets([this](std::string_view path) { return serve(path); });
}

platform::Policy Shell::on_run_event(const platform::RunEvent& event) {
  // Windows are created before the setup steps run, so a step can find them. The first window that
  // fails ends the start and no step runs.
  if (std::holds_alternative<platform::Ready>(event)) {
    for (auto& w : config_.windows) {
      platform::WindowDescription d;
      d.label = w.label;
      d.url = w.url;
      d.title = w.title;
      d.inner_size = {w.width, w.height};
      // A minimum size needs both values; one alone is ignored.
      if (w.min_width && w.min_height) d.min_size = platform::Size{*w.min_width, *w.min_height};
      d.center = w.center;
      d.background_throttling = w.background_throttling;
      auto made = app_.create_window(d);
      if (auto* e = std::get_if<std::string>(&made)) {
        start_error_ = std::string(texts::build_failed) + ": " + *e;
        std::cerr << *start_error_ << std::endl;
        app_.terminate(101);
        return platform::Policy::allow;
      }
    }
    // A step can fail by returning a text or by throwing; both end up as the start error and
    // terminate with the same code.
    std::optional<std::string> error;
    try {
      error = run_setup();
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error) {
      start_error_ = error;
      std::cerr << *error << std::endl;
      app_.terminate(101);
    }
    return platform::Policy::allow;
  }
  if (std::holds_alternative<platform::ExitRequested>(event)) {
    // The link is tested before the call because calling an empty std::function throws. Without
    // one, nothing holds the exit back.
    if (links_.hold_exit && links_.hold_exit(*this)) return platform::Policy::block;
    return platform::Policy::allow;
  }
  if (std::holds_alternative<platform::Reopen>(event)) windows::show_planner_window(*this);
  return platform::Policy::allow;
}

platform::Policy Shell::on_window_event(platform::Window& window, const platform::WindowEvent& event) {
  return windows::on_window_event(*this, window, event);
}

// The arguments and working directory of the second start are ignored; it just brings up the
// planner here.
void Shell::on_second_instance(const std::vector<std::string>&, const std::string&) {
  windows::show_planner_window(*this);
}

}  // namespace dovrane
