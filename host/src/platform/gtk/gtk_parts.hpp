// The GTK, WebKitGTK and libsecret implementations of the services' small
// platform interfaces. This folder is the only code that includes those
// libraries' headers.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "services/core/main_loop.hpp"
#include "services/credentials/secret_store.hpp"
#include "services/dialogs/dialog_provider.hpp"
#include "services/notifications/notifier.hpp"
#include "services/window/window_control.hpp"

namespace velomir::platform::gtk {

// Whether there is a GPU to render with: a DRM render node this user may open.
bool has_graphics_device();

// Whether the display's OpenGL is a software rasteriser, on which WebKit's
// compositing makes every frame slow.
bool renders_in_software(GdkDisplay* display);

// Posts tasks to GLib's default main context; safe from any thread.
class GlibMainLoop final : public core::MainLoop {
 public:
  void post(std::function<void()> task) override;
};

// Provider passwords in the Secret Service (GNOME Keyring, KWallet), filed
// under the application's schema with the key as the only attribute.
class SecretServiceStore final : public credentials::SecretStore {
 public:
  explicit SecretServiceStore(std::string schema_name);
  void save(const std::string& key, const std::string& secret, core::Callback<core::Unit> done) override;
  void read(const std::string& key, core::Callback<std::optional<std::string>> done) override;
  void remove(const std::string& key, core::Callback<core::Unit> done) override;

 private:
  std::string schema_name_;
};

// Native file choosers and message dialogs, modal to the window once it exists.
class GtkDialogs final : public dialogs::DialogProvider {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  void open(const dialogs::FileDialogOptions& options, core::Callback<std::vector<std::string>> done) override;
  void save(const dialogs::FileDialogOptions& options, core::Callback<std::optional<std::string>> done) override;
  void message(const dialogs::MessageOptions& options, core::Callback<bool> done) override;

 private:
  GtkWindow* parent_ = nullptr;
};

class GtkWindowControl final : public window::WindowControl {
 public:
  void attach(GtkWindow* window, GtkWidget* web_view);
  // The window's state flags, as reported by window-state-event.
  void on_state(GdkWindowState state) { state_ = state; }

  [[nodiscard]] window::Flags flags() const override;
  void set_fullscreen(bool fullscreen) override;
  [[nodiscard]] window::Size inner_size() const override;
  [[nodiscard]] window::Size outer_size() const override;
  [[nodiscard]] window::Position inner_position() const override;
  [[nodiscard]] window::Position outer_position() const override;
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] std::optional<window::Monitor> current_monitor() const override;
  [[nodiscard]] std::optional<window::Monitor> primary_monitor() const override;
  [[nodiscard]] std::vector<window::Monitor> monitors() const override;
  [[nodiscard]] window::Position cursor_position() const override;
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] std::optional<std::string> theme() const override;
  [[nodiscard]] window::Size web_view_size() const override;
  [[nodiscard]] window::Position web_view_position() const override;

 private:
  GtkWindow* window_ = nullptr;
  GtkWidget* web_view_ = nullptr;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
};

// Desktop notifications over org.freedesktop.Notifications.
class DbusNotifier final : public notifications::Notifier {
 public:
  explicit DbusNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  void notify(const std::string& title, const std::string& body, core::Callback<core::Unit> done) override;

 private:
  std::string app_name_;
};

}  // namespace velomir::platform::gtk
