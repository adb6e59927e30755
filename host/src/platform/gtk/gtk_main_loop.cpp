/*
 * Implements GlibMainLoop and DbusNotifier on GLib. post boxes each task in a heap std::function,
 * which an idle source runs once at default priority before GLib frees it. notify sends one Notify
 * call on the session bus and routes its result through on_notified, which turns success into Unit
 * and failure into an Error with a fixed prefix.
 */
#include <memory>

#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// Called by GLib on the main thread for each posted task.
gboolean run_posted_task(gpointer data) {
  // An exception from the task is logged instead of escaping into GLib's C dispatch, and the
  // source is removed either way, so each task runs at most once.
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (const std::exception& error) {
    g_warning("posted task failed: %s", error.what());
  }
  return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source: frees the boxed task after it ran, or if the source is
// removed before running.
void delete_posted_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

struct PendingNotification {
  core::Callback<core::Unit> done;
};

// Called by GDBus on the main thread when the notification server answered.
void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // The reply carries only the notification's id, which is not used, so it is released at once.
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) {
    const std::string message = std::string("The notification could not be shown: ") + error->message;
    g_error_free(error);
    pending->done(core::Error{message});
    return;
  }
  pending->done(core::Unit{});
}

}  // namespace

void GlibMainLoop::post(std::function<void()> task) {
  // Default priority, not idle priority, so posted tasks are not queued behind lower-priority idle
  // work.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)), delete_posted_task);
}

void DbusNotifier::notify(const std::string& title, const std::string& body, core::Callback<core::Unit> done) {
  GError* error = nullptr;
  // The session bus is looked up on each call; if that fails, done gets the error at once and no
  // D-Bus call is made.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    const std::string message = std::string("The notification could not be shown: ") + error->message;
    g_error_free(error);
    done(core::Error{message});
    return;
  }
  // Actions and hints are both sent empty.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Notify arguments in order: app name, replaces-id 0 for a new notification, no icon, summary,
  // body, actions, hints, and expire timeout -1 for the server's default; the call gives up after
  // 5000 ms.
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, "", title.c_str(), body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notified,
      new PendingNotification{std::move(done)});
  g_object_unref(bus);
}

}  // namespace velomir::platform::gtk
