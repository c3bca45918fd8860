// `run`: the process's start-up, kept apart from lib.cpp so unit tests link the core without the
// embedded front end and the generated module list.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "lib.hpp"

namespace dovrane {

namespace {

constexpr std::size_t startup_stack = 8 * 1024 * 1024;

[[noreturn]] void stop(int status) {
  std::fflush(nullptr);
  // Nothing is flushed on exit: the planner keeps its data in the webview's storage, and worker
  // threads may still run.
  _exit(status);
}

struct Startup {
  std::optional<Config> config;
  std::string error;
};

void* build_on_thread(void* data) {
  auto* s = static_cast<Startup*>(data);
  try {
    s->config = build_config();
  } catch (const std::exception& e) {
    s->error = e.what();
  }
  return nullptr;
}

// The configuration is built on its own thread with an 8 MiB stack, joined at once.
Config build_config_on_startup_thread() {
  Startup startup;
  pthread_attr_t attr;
  pthread_t thread;
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, startup_stack) == 0 &&
                 pthread_create(&thread, &attr, build_on_thread, &startup) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::cerr << texts::thread_failed << std::endl;
    stop(101);
  }
  pthread_setname_np(thread, "startup");
  pthread_join(thread, nullptr);
  if (!startup.config) {
    std::cerr << "the configuration could not be built: " << startup.error << std::endl;
    stop(101);
  }
  return std::move(*startup.config);
}

}  // namespace

void run(int argc, char** argv) {
  platform::Options options;
  options.args.assign(argv, argv + argc);
  for (auto& a : options.args)
    if (a == "--automation") options.automation = true;
  std::unique_ptr<platform::Application> app = platform::create_application(options);
  // The shell outlives the loop: worker threads may still reach it while the process ends.
  auto* shell = new Shell(*app);
  try {
    install_modules(*shell);
    shell->start();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    stop(101);
  }
  Config config = build_config_on_startup_thread();
  std::string id = config.identifier, product = config.product_name;
  app->set_version(static_cast<unsigned>(config.semver.major), static_cast<unsigned>(config.semver.minor),
                   static_cast<unsigned>(config.semver.patch));
  shell->configure(std::move(config), &embedded_assets());
  if (auto error = app->build(id, product)) {
    std::cerr << texts::build_failed << ": " << *error << std::endl;
    stop(101);
  }
  int status = app->run();
  if (shell->start_error()) status = 101;
  stop(status);
}

}  // namespace dovrane
