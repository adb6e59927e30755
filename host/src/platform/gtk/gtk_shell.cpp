// The window shell on GTK 3 and WebKitGTK 4.1: one window, one web view, the
// scheme that serves the embedded files (and the bridge's byte calls when no
// loopback channel could start), and the script message handler that carries
// every other call.
#include <glib-unix.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gtk/byte_channel.hpp"
#include "platform/gtk/gtk_parts.hpp"
#include "platform/shell.hpp"

namespace velomir::platform {
namespace gtk {
namespace {

constexpr const char* kMessageHandler = "velomir";

// Whether a URL's path lies under the byte-call prefix, whatever its origin
// and however it is percent-encoded.
bool names_byte_call(const char* uri) {
  GUri* parsed = uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (parsed == nullptr) return false;
  const auto under = [](const char* path) {
    return path != nullptr && std::string_view(path).rfind(bridge::kByteCallPrefix, 0) == 0;
  };
  const char* path = g_uri_get_path(parsed);
  gchar* decoded = g_uri_unescape_string(path, nullptr);
  const bool named = under(path) || under(decoded);
  g_free(decoded);
  g_uri_unref(parsed);
  return named;
}

// Runs before any page script; tells the page that the shell is there and
// where byte calls go.
std::string presence_script(const std::string& bytes_base, const std::string& version) {
  return "Object.defineProperty(window, '__VELOMIR_HOST__', {value: Object.freeze({bytesBase: '" + bytes_base +
         "', version: '" + version + "'}), enumerable: false});";
}

class GtkShell final : public Shell {
 public:
  GtkShell(ShellSpec spec, bool software_rendering)
      : spec_(std::move(spec)),
        software_rendering_(software_rendering),
        secrets_(spec_.app_identifier + ".ProviderPassword"),
        notifier_(spec_.product_name) {}

  ~GtkShell() override {
    if (context_ != nullptr) g_object_unref(context_);
    if (content_ != nullptr) g_object_unref(content_);
  }

  core::MainLoop& main_loop() override { return loop_; }
  dialogs::DialogProvider& dialogs() override { return dialogs_; }
  credentials::SecretStore& secrets() override { return secrets_; }
  window::WindowControl& window() override { return window_control_; }
  notifications::Notifier& notifier() override { return notifier_; }

  [[nodiscard]] std::string cache_directory() const override {
    gchar* path = g_build_filename(g_get_user_cache_dir(), spec_.app_identifier.c_str(), nullptr);
    std::string directory(path);
    g_free(path);
    return directory;
  }

  [[nodiscard]] std::vector<std::string> page_origins() const override {
    std::vector<std::string> origins{app_origin()};
    if (!spec_.dev_url.empty()) origins.push_back(bridge::origin_of(spec_.dev_url));
    return origins;
  }

  void run(bridge::Dispatcher& dispatcher, const assets::AssetStore& files) override {
    dispatcher_ = &dispatcher;
    files_ = &files;
    byte_calls_ = std::make_unique<bridge::ByteCalls>(dispatcher, spec_.window.label, page_origins());
    // Byte calls go over the loopback channel. Only if it cannot start does
    // the page's scheme answer them, more slowly, so that a machine without
    // loopback still works; never both.
    std::string why;
    loopback_in_use_ = byte_channel_.start(*byte_calls_, why);
    std::string bytes_base = byte_channel_.base_url();
    if (!loopback_in_use_) {
      g_warning("byte calls go through the page's scheme: no loopback channel (%s)", why.c_str());
      bytes_base = app_origin() + std::string(bridge::kByteCallPrefix) + byte_calls_->token() + "/";
    }
    build_web_context(bytes_base);
    build_window();
    const std::string entry = spec_.dev_url.empty() ? app_origin() + "/" + spec_.entry_path : spec_.dev_url;
    webkit_web_view_load_uri(web_view_, entry.c_str());

    // A terminating signal closes the window as the user would, so the web
    // view's storage is written out before the process ends.
    g_unix_signal_add(SIGTERM, &GtkShell::on_terminate_signal, this);
    g_unix_signal_add(SIGINT, &GtkShell::on_terminate_signal, this);
    gtk_main();
    dispatcher_ = nullptr;
  }

  void quit() override {
    if (window_ != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(window_));  // "destroy" ends the loop
    } else if (gtk_main_level() > 0) {
      gtk_main_quit();
    }
  }

 private:
  [[nodiscard]] std::string app_origin() const { return spec_.scheme + "://localhost"; }

  void build_web_context(const std::string& bytes_base) {
    // Without graphics hardware, OpenGL compositing is done by the CPU and is slower than plain
    // painting by an order of magnitude. The web process inherits this, so it must be set before
    // the context starts one.
    if (software_rendering_) {
      g_message("no graphics acceleration (software OpenGL): the page is drawn without compositing");
      g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    }
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), spec_.app_identifier.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), spec_.app_identifier.c_str(), nullptr);
    WebKitWebsiteDataManager* data = spec_.window.incognito
                                         ? webkit_website_data_manager_new_ephemeral()
                                         : webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                           "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(context_, spec_.scheme.c_str(), &GtkShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, spec_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec_.scheme.c_str());

    if (spec_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }

    content_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);
    g_signal_connect(content_, "script-message-with-reply-received::velomir", G_CALLBACK(&GtkShell::on_message), this);
    const std::string script = presence_script(bytes_base, spec_.version);
    WebKitUserScript* presence = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, presence);
    webkit_user_script_unref(presence);
  }

  void build_window() {
    const WindowSpec& table = spec_.window;
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", spec_.dev_url.empty() ? FALSE : TRUE,  //
        "enable-mediasource", TRUE,                                       //
        "enable-encrypted-media", FALSE,                                  //
        "javascript-can-access-clipboard", FALSE,                         //
        "enable-back-forward-navigation-gestures", FALSE,                 //
        "enable-write-console-messages-to-stdout", spec_.automation ? TRUE : FALSE, nullptr);
    if (software_rendering_) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The player starts the channel the user asked for, with its sound; WebKit's default would
    // hold back any video with sound that no click started directly.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                            //
                                             "web-context", context_,                                         //
                                             "user-content-manager", content_,                                //
                                             "settings", settings,                                            //
                                             "website-policies", policies,                                    //
                                             "is-controlled-by-automation", spec_.automation ? TRUE : FALSE,  //
                                             nullptr));
    g_object_unref(policies);
    g_object_unref(settings);
    const GdkRGBA clear = {0, 0, 0, table.transparent ? 0.0 : 1.0};
    webkit_web_view_set_background_color(web_view_, &clear);
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(web_view_, "create", G_CALLBACK(&GtkShell::on_create), this);
    g_signal_connect(web_view_, "close", G_CALLBACK(&GtkShell::on_close_requested), this);
    g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_gone), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, table.title.c_str());
    gtk_window_set_default_size(window_, table.width, table.height);
    gtk_window_set_resizable(window_, table.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window_, table.closable ? TRUE : FALSE);
    gtk_window_set_decorated(window_, table.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(window_, table.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window_, table.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window_, table.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_accept_focus(window_, table.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window_, table.focus ? TRUE : FALSE);
    if (table.visible_on_all_workspaces) gtk_window_stick(window_);
    if (table.transparent) {
      // The page paints its own background; where the desktop composites,
      // unpainted areas show through.
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
        gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      }
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    set_window_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_window_destroyed), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), this);

    dialogs_.set_parent(window_);
    window_control_.attach(window_, GTK_WIDGET(web_view_));
    if (table.maximized) gtk_window_maximize(window_);
    if (table.fullscreen) gtk_window_fullscreen(window_);
    if (table.visible) gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
  }

  void set_window_icon() {
    const assets::EmbeddedFile* icon = files_->find("/velomir-icon.png");
    if (icon == nullptr) return;
    auto bytes = assets::AssetStore::decompress(*icon);
    if (!bytes.ok()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.value().data()), bytes.value().size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }

  // The caller of a bridge call: our only window, and the page it shows now.
  [[nodiscard]] bridge::Caller caller_for(WebKitWebView* view) const {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return {view == web_view_ ? spec_.window.label : std::string("(unknown)"),
            uri != nullptr ? bridge::origin_of(uri) : std::string()};
  }

  // Called by WebKit on the main thread for each script message with reply.
  static gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    webkit_script_message_reply_ref(reply);
    // The answer travels as the reply's message text, which the page reads
    // as the envelope it is. A reply value would have to be made in WebKit's
    // own JavaScript context for replies, which it ends after ten idle
    // seconds and replaces on the next use: an answer that comes later (an
    // HTTP request cancelled after a minute) made in the message's context
    // then mixed two virtual machines and crashed inside JavaScriptCore.
    auto answer = [reply](const bridge::Outcome& outcome) {
      const std::string text = bridge::encode_reply(outcome);
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    };
    if (self->dispatcher_ == nullptr || !jsc_value_is_string(value)) {
      answer(bridge::Outcome::failure("Malformed bridge call: expected a JSON text"));
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    const std::string message(text);
    g_free(text);
    try {
      self->dispatcher_->dispatch(self->caller_for(self->web_view_), message, answer);
    } catch (const std::exception& error) {
      g_warning("bridge call failed: %s", error.what());
    }
    return TRUE;
  }

  // Called by WebKit on the main thread for every request on our scheme.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    try {
      const std::string path = webkit_uri_scheme_request_get_path(request);
      if (path.rfind(bridge::kByteCallPrefix, 0) == 0) {
        self->serve_byte_call(request, path.substr(bridge::kByteCallPrefix.size()));
      } else {
        self->serve_file(request, path);
      }
    } catch (const std::exception& error) {
      GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
      webkit_uri_scheme_request_finish_error(request, failure);
      g_error_free(failure);
    }
  }

  void serve_file(WebKitURISchemeRequest* request, const std::string& path) {
    const assets::EmbeddedFile* file = files_->resolve(path);
    if (file == nullptr) {
      GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", path.c_str());
      webkit_uri_scheme_request_finish_error(request, missing);
      g_error_free(missing);
      return;
    }
    auto bytes = assets::AssetStore::decompress(*file);
    if (!bytes.ok()) throw std::runtime_error(bytes.error());
    respond(request, 200, std::string(file->content_type), std::move(bytes).value());
  }

  // A byte call on the page's scheme: answered only while the loopback
  // channel is not in use, only for our own web view, and then by the same
  // rules as on the loopback channel.
  void serve_byte_call(WebKitURISchemeRequest* request, const std::string& rest) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (loopback_in_use_ || byte_calls_ == nullptr || view != web_view_) {
      respond(request, 404, "text/plain; charset=utf-8", "Not found");
      return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* query = std::strchr(uri, '?');
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bridge::ByteRequest call{method != nullptr ? method : "GET", rest,
                                   query != nullptr ? std::string_view(query + 1) : std::string_view(),
                                   caller_for(view).origin};
    g_object_ref(request);
    byte_calls_->serve(call, [this, request](bridge::ByteAnswer answer) {
      respond(request, std::move(answer));
      g_object_unref(request);
    });
  }

  void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
    respond(request, {status, content_type, bridge::Bytes(body.begin(), body.end()), {}});
  }

  void respond(WebKitURISchemeRequest* request, bridge::ByteAnswer answer) {
    auto* owned = new bridge::Bytes(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<bridge::Bytes*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Failed");
    // The development page lives on another origin and reads byte calls
    // across origins; the embedded page is same-origin and needs nothing.
    if (!answer.allow_origin.empty() && answer.allow_origin != app_origin()) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Called by WebKit on the main thread before every navigation: the web view
  // only ever shows the interface; no remote page loads inside it.
  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Byte-call URLs are fetched by the page's code, never shown: a page or a
    // link that points the view at one gets nothing.
    if (names_byte_call(uri)) {
      g_message("refused to show a bridge URL inside the window");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const std::string origin = uri != nullptr ? bridge::origin_of(uri) : std::string();
    const auto origins = self->page_origins();
    if (std::find(origins.begin(), origins.end(), origin) != origins.end()) return FALSE;
    g_message("refused to load %s inside the window", origin.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Called by WebKit for window.open and target=_blank: there is one window.
  static GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*self*/) {
    return nullptr;
  }

  // Called by WebKit when the page (or a WebDriver session) closes the view.
  static void on_close_requested(WebKitWebView* /*view*/, gpointer self_pointer) {
    static_cast<GtkShell*>(self_pointer)->quit();
  }

  // Called by WebKit when the page's process died: start it again.
  static void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer /*self*/) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    g_warning("the page's process ended unexpectedly; reloading");
    webkit_web_view_reload(view);
  }

  // Called by GTK when the window goes away: the run ends.
  static void on_window_destroyed(GtkWidget* /*widget*/, gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->dialogs_.set_parent(nullptr);
    self->window_control_.attach(nullptr, nullptr);
    gtk_main_quit();
  }

  // Called by GTK when the window is maximized, minimized, made full screen...
  static gboolean on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer self_pointer) {
    static_cast<GtkShell*>(self_pointer)->window_control_.on_state(event->new_window_state);
    return FALSE;
  }

  // Called by GLib on the main thread for SIGTERM and SIGINT.
  static gboolean on_terminate_signal(gpointer self_pointer) {
    static_cast<GtkShell*>(self_pointer)->quit();
    return G_SOURCE_REMOVE;
  }

  // Called by WebKit when a WebDriver session attaches (test builds only).
  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                    gpointer self_pointer) {
    auto* self = static_cast<GtkShell*>(self_pointer);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->spec_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_web_view), self);
  }

  // Called by WebKit when WebDriver asks for a browsing context: ours.
  static WebKitWebView* on_automation_web_view(WebKitAutomationSession* /*session*/, gpointer self_pointer) {
    return static_cast<GtkShell*>(self_pointer)->web_view_;
  }

  ShellSpec spec_;
  bool software_rendering_;
  GlibMainLoop loop_;
  GtkDialogs dialogs_;
  SecretServiceStore secrets_;
  GtkWindowControl window_control_;
  DbusNotifier notifier_;
  std::unique_ptr<bridge::ByteCalls> byte_calls_;
  LoopbackByteChannel byte_channel_;  // uses byte_calls_, so goes first
  bool loopback_in_use_ = false;

  bridge::Dispatcher* dispatcher_ = nullptr;
  const assets::AssetStore* files_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace
}  // namespace gtk

void clear_inspection_switches() {
  // WebKit reads these when its first web context starts: the first lists
  // the view as a remote-inspector target for anyone on the address given,
  // the second serves the inspector over HTTP. Child processes inherit the
  // environment, so they are removed before anything starts.
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) ::unsetenv(name);
}

std::unique_ptr<Shell> create_shell(const ShellSpec& spec, int& argc, char**& argv, std::string& why) {
  if (!spec.inspectable) clear_inspection_switches();
  // With no graphics device at all, GTK need not load OpenGL (a software rasteriser, slow to
  // load) only to find the visuals it could draw with.
  const bool graphics_device = gtk::has_graphics_device();
  if (!graphics_device) g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    why =
        "Velomir needs a graphical display, and none was found (DISPLAY and WAYLAND_DISPLAY are unset or "
        "unreachable). To run it without one, use Xvfb: xvfb-run -a make run";
    return nullptr;
  }
  const bool software_rendering = !graphics_device || gtk::renders_in_software(gdk_display_get_default());
  return std::make_unique<gtk::GtkShell>(spec, software_rendering);
}

}  // namespace velomir::platform
