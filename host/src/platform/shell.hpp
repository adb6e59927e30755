// What the host needs from a desktop window shell, whatever the platform:
// one window with a web view, the page bridge, and the native pieces the
// services use. Only the GTK/WebKitGTK backend (platform/gtk) exists.
#pragma once

#include <memory>
#include <string>

#include "assets/lookup.hpp"
#include "bridge/dispatcher.hpp"
#include "services/core/main_loop.hpp"
#include "services/credentials/secret_store.hpp"
#include "services/dialogs/dialog_provider.hpp"
#include "services/notifications/notifier.hpp"
#include "services/window/window_control.hpp"

namespace velomir::platform {

struct WindowSpec {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool decorations = true;
  bool transparent = false;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool incognito = false;  // website data kept in memory only, gone at exit
};

struct ShellSpec {
  std::string product_name;
  std::string version;
  std::string app_identifier;  // also names the data and cache folders
  std::string scheme;          // serves the embedded files and the bridge's byte calls
  std::string entry_path;      // among the embedded files
  std::string dev_url;         // when set, the page comes from this server instead
  bool automation = false;     // WebDriver may drive the web view (test builds only)
  bool inspectable = false;    // WebKit's inspector switches are honoured (test builds only)
  WindowSpec window;
};

class Shell {
 public:
  virtual ~Shell() = default;

  virtual core::MainLoop& main_loop() = 0;
  virtual dialogs::DialogProvider& dialogs() = 0;
  virtual credentials::SecretStore& secrets() = 0;
  virtual window::WindowControl& window() = 0;
  virtual notifications::Notifier& notifier() = 0;

  // The folder for the program's own caches (the guide cache), under the user's cache folder.
  [[nodiscard]] virtual std::string cache_directory() const = 0;

  // The origins whose pages may call the bridge.
  [[nodiscard]] virtual std::vector<std::string> page_origins() const = 0;

  // Opens the window, loads the page and runs the event loop until the window
  // closes or quit() is called.
  virtual void run(bridge::Dispatcher& dispatcher, const assets::AssetStore& files) = 0;
  virtual void quit() = 0;
};

// Null, with `why` set, when there is no display to open a window on. A
// shell that is not `inspectable` first clears the inspection switches.
std::unique_ptr<Shell> create_shell(const ShellSpec& spec, int& argc, char**& argv, std::string& why);

// Removes the environment switches through which another program could
// inspect or drive the web view, so that only a test build can be.
void clear_inspection_switches();

}  // namespace velomir::platform
