/*
 * Reports the state, size and position of one GTK window and its web view, and also monitors, the
 * cursor and the theme for the default display. attach supplies the window and web view. Until
 * attach gives a non-null window, every window query returns a default: zero, empty, nullopt or a
 * scale of 1.0. The monitor, cursor and theme queries do not use the window, so they answer even
 * before attach. The fullscreen, maximized, minimized and always-on-top flags come from the GDK
 * window-state mask held in state_, not from asking GTK. set_fullscreen is the only method here
 * that changes the window.
 */
#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// Copies a GDK monitor into window::Monitor, with size and position taken from its geometry
// rectangle. A monitor that reports no model string gets an empty name.
window::Monitor describe(GdkMonitor* monitor) {
  window::Monitor out;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model != nullptr ? model : "";
  out.size = {area.width, area.height};
  out.position = {area.x, area.y};
  out.scale_factor = gdk_monitor_get_scale_factor(monitor);
  return out;
}

}  // namespace

// Stores both pointers as given, without taking a GObject reference. Every later query therefore
// relies on these widgets still being alive.
void GtkWindowControl::attach(GtkWindow* window, GtkWidget* web_view) {
  window_ = window;
  web_view_ = web_view;
}

window::Flags GtkWindowControl::flags() const {
  window::Flags flags;
  // Without a window, the caller gets a default-constructed Flags.
  if (window_ == nullptr) return flags;
  flags.fullscreen = (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  flags.maximized = (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  flags.minimized = (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
  flags.focused = gtk_window_is_active(window_) != FALSE;
  flags.decorated = gtk_window_get_decorated(window_) != FALSE;
  flags.resizable = gtk_window_get_resizable(window_) != FALSE;
  flags.visible = gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
  flags.closable = gtk_window_get_deletable(window_) != FALSE;
  // Taken from resizable, not queried from the window. minimizable below is always true.
  flags.maximizable = flags.resizable;
  flags.minimizable = true;
  flags.always_on_top = (state_ & GDK_WINDOW_STATE_ABOVE) != 0;
  flags.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window_)) != FALSE;
  return flags;
}

// Sends a request to the window manager. flags() shows the change only once state_ holds the new
// fullscreen bit.
void GtkWindowControl::set_fullscreen(bool fullscreen) {
  if (window_ == nullptr) return;
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

window::Size GtkWindowControl::inner_size() const {
  if (window_ == nullptr) return {};
  int width = 0;
  int height = 0;
  // The client size, without the frame that the window manager adds.
  gtk_window_get_size(window_, &width, &height);
  return {width, height};
}

window::Size GtkWindowControl::outer_size() const {
  if (window_ == nullptr) return {};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window that is not yet realized has no GdkWindow and therefore no frame. Its outer size
  // falls back to the inner size.
  if (gdk_window == nullptr) return inner_size();
  GdkRectangle frame;
  // The frame extents include the window manager's decorations, so they can be larger than
  // inner_size().
  gdk_window_get_frame_extents(gdk_window, &frame);
  return {frame.width, frame.height};
}

window::Position GtkWindowControl::inner_position() const {
  if (window_ == nullptr) return {};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return {};
  int x = 0;
  int y = 0;
  // The origin of the client area in root-window coordinates. It is (0, 0) before the window is
  // realized.
  gdk_window_get_origin(gdk_window, &x, &y);
  return {x, y};
}

window::Position GtkWindowControl::outer_position() const {
  if (window_ == nullptr) return {};
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

double GtkWindowControl::scale_factor() const {
  // GTK's integer scale, widened to double.
  return window_ == nullptr ? 1.0 : gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

std::optional<window::Monitor> GtkWindowControl::current_monitor() const {
  if (window_ == nullptr) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

std::optional<window::Monitor> GtkWindowControl::primary_monitor() const {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  // Falls back to monitor 0 when the display names no primary monitor. The result is nullopt only
  // if that is missing too.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

std::vector<window::Monitor> GtkWindowControl::monitors() const {
  std::vector<window::Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  const int count = gdk_display_get_n_monitors(display);
  // Monitors are listed in GDK's index order, so index 0 here is the same monitor as the fallback
  // in primary_monitor.
  for (int i = 0; i < count; ++i) list.push_back(describe(gdk_display_get_monitor(display, i)));
  return list;
}

window::Position GtkWindowControl::cursor_position() const {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  // The screen out-parameter is not wanted, so null is passed; x and y are the pointer's position
  // on its screen.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

std::string GtkWindowControl::title() const {
  const char* title = window_ == nullptr ? nullptr : gtk_window_get_title(window_);
  // An untitled or unattached window gives an empty string.
  return title != nullptr ? title : "";
}

std::optional<std::string> GtkWindowControl::theme() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return std::nullopt;
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme_name, nullptr);
  // The suffix test is case-sensitive. For example, "Adwaita-dark" counts as dark, but "Foo-Dark"
  // does not.
  const bool dark_name = theme_name != nullptr && g_str_has_suffix(theme_name, "-dark");
  g_free(theme_name);
  // The result is always "dark" or "light" when settings exist. It is nullopt only when there are
  // no default settings.
  return std::string(prefer_dark || dark_name ? "dark" : "light");
}

window::Size GtkWindowControl::web_view_size() const {
  if (web_view_ == nullptr) return {};
  // Uses the size GTK last allocated to the web view, so it is 0 or 1 until the first layout.
  return {gtk_widget_get_allocated_width(web_view_), gtk_widget_get_allocated_height(web_view_)};
}

window::Position GtkWindowControl::web_view_position() const {
  if (web_view_ == nullptr) return {};
  GtkAllocation allocation;
  gtk_widget_get_allocation(web_view_, &allocation);
  // Returns the allocation's origin, which GTK gives relative to the parent. It is not in screen
  // coordinates.
  return {allocation.x, allocation.y};
}

}  // namespace velomir::platform::gtk
