/*
 * Builds the compiled-in configuration once and derives the window and shell specifications from
 * it. config() keeps a function-local static that every caller shares. shell_spec copies names,
 * entry and development URL from that static, takes its window from main_window, and gates
 * automation on both the caller's flag and the build setting.
 */
#include "app/config.hpp"

#include "app/version_stamp.hpp"

namespace velomir::app {

// The static is initialised on the first call, and that initialisation is thread-safe in C++. The
// returned reference stays valid for the life of the process.
const Config& config() {
  static const Config kConfig{
      .product_name = "Velomir",
      .version = stamped_version(),
      .identifier = "org.velomir.Velomir",
      .entry = "index.html",
      .dev_url = VELOMIR_DEV_URL,
      .automation_allowed = VELOMIR_WEBDRIVER != 0,
      .update_endpoint = VELOMIR_UPDATE_ENDPOINT,
      .update_public_key = VELOMIR_UPDATE_PUBLIC_KEY,
  };
  return kConfig;
}

platform::WindowSpec main_window() {
  platform::WindowSpec window;
  window.label = "main";
  window.title = "Velomir";
  window.width = 1280;
  window.height = 800;
  window.maximized = true;
  window.resizable = true;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.fullscreen = false;
  window.decorations = true;
  window.transparent = true;
  window.focus = true;
  window.focusable = true;
  window.visible = true;
  window.always_on_top = false;
  window.always_on_bottom = false;
  window.visible_on_all_workspaces = false;
  window.skip_taskbar = false;
  window.incognito = false;
  return window;
}

platform::ShellSpec shell_spec(bool automation) {
  const Config& settings = config();
  platform::ShellSpec spec;
  spec.product_name = settings.product_name;
  spec.version = settings.version;
  spec.app_identifier = settings.identifier;
  spec.scheme = "velomir";
  spec.entry_path = settings.entry;
  spec.dev_url = settings.dev_url;
  // Automation needs both the caller's request and a build that allows it, whereas inspectability
  // follows the build setting alone.
  spec.automation = automation && settings.automation_allowed;
  spec.inspectable = settings.automation_allowed;
  spec.window = main_window();
  return spec;
}

}  // namespace velomir::app
