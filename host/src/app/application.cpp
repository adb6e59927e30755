#include "app/application.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/config.hpp"
#include "app/startup.hpp"
#include "bridge/bindings/bindings.hpp"
#include "services/process/process_service.hpp"
#include "services/updater/updater_service.hpp"

namespace velomir::app {
namespace {

// WebKit's WebDriver server starts the browser with --automation or with
// the address of its inspector server in WEBKIT_INSPECTOR_SERVER (which
// WebKit itself reads). Only a test build listens to either.
bool started_by_webdriver(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  const bool automation = config().automation_allowed && started_by_webdriver(argc, argv);
  auto prepared = prepare_context([automation] { return build_context(assets::embedded_files(), automation); });
  if (auto* failure = std::get_if<StartupFailure>(&prepared)) {
    std::cerr << failure->message << '\n';
    return failure->exit_status;
  }
  Context context = std::get<Context>(std::move(prepared));

  bool restart = false;
  std::string restart_executable;
  try {
    std::string why;
    auto shell = platform::create_shell(context.shell, argc, argv, why);
    if (!shell) {
      std::cerr << why << '\n';
      return 1;
    }
    files::PathGrants grants;
    bridge::PermissionSet permissions(context.shell.window.label, shell->page_origins(), context.grants, grants);
    bridge::Dispatcher dispatcher(permissions);
    http::HttpService http(shell->main_loop());
    guide::GuideService guides(shell->main_loop(), http, shell->cache_directory());
    process::ProcessService process([&shell] { shell->quit(); });
    updater::Settings update_settings{std::string(config().update_endpoint),
                                      std::string(config().update_public_key),
                                      std::string(config().version),
                                      process::running_executable(),
                                      updater::user_layout(),
                                      updater::download_folder().value_or(std::filesystem::temp_directory_path())};
    updater::UpdaterService updater(
        shell->main_loop(), http, std::move(update_settings),
        [&process](const std::filesystem::path& executable) { process.restart_into(executable.string()); });
    // Runs once the window is up: a freshly installed version has started.
    shell->main_loop().post([&updater] { updater.confirm_started(); });
    bridge::Services services{
        http,
        shell->dialogs(),
        grants,
        shell->secrets(),
        shell->window(),
        process,
        shell->notifier(),
        updater,
        {std::string(config().product_name), std::string(config().version), std::string(config().identifier)},
        &guides};
    bridge::bind_services(dispatcher, services);
    shell->run(dispatcher, context.files);
    restart = process.restart_requested();
    restart_executable = process.restart_executable();
  } catch (const std::exception& error) {
    std::cerr << "Velomir failed to run: " << error.what() << '\n';
    return 1;
  }
  if (restart) {
    process::close_inherited_descriptors();
    process::end_child_processes(std::chrono::milliseconds(1500));
    if (automation) {
      // The WebDriver that started this process cannot follow it into the next one: the
      // restart starts as a user would, without automation.
      ::unsetenv("WEBKIT_INSPECTOR_SERVER");
      char** kept = argv + 1;
      for (char** arg = argv + 1; *arg != nullptr; ++arg) {
        if (std::strcmp(*arg, "--automation") != 0) *kept++ = *arg;
      }
      *kept = nullptr;
    }
    if (!restart_executable.empty()) {
      // The running version is still installed: it is the way back if the new one cannot start.
      const std::string why = process::exec_self(argv, restart_executable);
      std::cerr << "Velomir could not start the installed update: " << why << '\n';
    }
    return process::restart_in_place(argv, std::cerr);
  }
  return 0;
}

}  // namespace velomir::app
