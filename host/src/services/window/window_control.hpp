// The one window as the services see it; the platform layer implements it.
// Main thread only. Sizes and positions are in logical pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velomir::window {

struct Size {
  int width = 0;
  int height = 0;
};

struct Position {
  int x = 0;
  int y = 0;
};

struct Monitor {
  std::string name;
  Size size;
  Position position;
  double scale_factor = 1;
};

struct Flags {
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool visible = false;
  bool closable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool always_on_top = false;
  bool enabled = false;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  [[nodiscard]] virtual Flags flags() const = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  [[nodiscard]] virtual Size inner_size() const = 0;
  [[nodiscard]] virtual Size outer_size() const = 0;
  [[nodiscard]] virtual Position inner_position() const = 0;
  [[nodiscard]] virtual Position outer_position() const = 0;
  [[nodiscard]] virtual double scale_factor() const = 0;
  [[nodiscard]] virtual std::optional<Monitor> current_monitor() const = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() const = 0;
  [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
  [[nodiscard]] virtual Position cursor_position() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  // "light" or "dark" when the desktop says so.
  [[nodiscard]] virtual std::optional<std::string> theme() const = 0;
  [[nodiscard]] virtual Size web_view_size() const = 0;
  [[nodiscard]] virtual Position web_view_position() const = 0;
};

}  // namespace velomir::window
