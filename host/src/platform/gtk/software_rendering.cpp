// Whether there is graphics hardware to composite with: a GPU render node, and a
// display whose OpenGL is not a software rasteriser (Mesa's llvmpipe and
// kin). WebKit composites the page with OpenGL whenever it can; on a software
// rasteriser every composited frame of the guide costs about a tenth of a
// second, while painting without compositing keeps up with the display.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// EGL extension lists are names separated by single spaces.
bool lists_extension(const char* extensions, std::string_view name) {
  if (extensions == nullptr) return false;
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

EGLDisplay egl_display_of(GdkDisplay* display) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    return get_platform_display(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return get_platform_display(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return EGL_NO_DISPLAY;
}

}  // namespace

bool has_graphics_device() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

bool renders_in_software(GdkDisplay* display) {
  if (display == nullptr) return false;
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!lists_extension(client_extensions, "EGL_EXT_device_query")) return false;
  EGLDisplay egl = egl_display_of(display);
  if (egl == EGL_NO_DISPLAY || eglInitialize(egl, nullptr, nullptr) != EGL_TRUE) return false;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  bool software = false;
  EGLAttrib device = 0;
  if (query_display != nullptr && query_device != nullptr && query_display(egl, EGL_DEVICE_EXT, &device) == EGL_TRUE) {
    software = lists_extension(query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                               "EGL_MESA_device_software");
  }
  // WebKit initialises the display again for itself.
  eglTerminate(egl);
  return software;
}

}  // namespace velomir::platform::gtk
