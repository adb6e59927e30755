/*
 * Implements GtkDialogs with GTK 3's native file chooser and message dialog, all shown modal and
 * answered asynchronously. open and save configure a GtkFileChooserNative with filters and a
 * starting folder, then box the caller's callback in a heap PendingChooser that
 * on_chooser_response takes back, frees and calls with the chosen paths, which are empty when
 * cancelled. save turns that list into its first path or nullopt. message does the same through a
 * PendingMessage and reports true only for OK or Yes.
 */
#include <memory>

#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// Adds one GTK filter per dialog filter, each matching all of its listed extensions in either
// letter case.
void add_filters(GtkFileChooser* chooser, const std::vector<dialogs::FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Patterns are case-sensitive; a "JSON" filter should still show a.JSON.
      std::string pattern = "*.";
      // Example: "json" becomes "*.[jJ][sS][oO][nN]", while digits and other characters stay
      // literal, so "mp4" becomes "*.[mM][pP]4".
      for (const char c : extension) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// An existing directory becomes the starting folder. Otherwise the path is split into folder and
// name: the folder is used only if the path is absolute and the folder exists, and the name is
// typed in only when saving. Example: saving with "/tmp/out.json" opens /tmp with "out.json"
// filled in; a relative "out.json" only fills in the name.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  if (g_path_is_absolute(path.c_str()) && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  if (saving) gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
}

// Copies each filename the chooser returns, freeing every string and the list itself; the result
// is empty when nothing was chosen.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(names);
  return paths;
}

// Carries the callback through the signal's untyped data; on_chooser_response takes ownership and
// deletes it.
struct PendingChooser {
  std::function<void(std::vector<std::string>)> done;
};

// Called by GTK on the main thread when the user closes a file chooser.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Ownership is taken first so the box is freed on every path, including when done throws.
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  std::vector<std::string> paths;
  // Any response other than accept, such as cancel or closing the chooser, gives an empty list.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  g_object_unref(dialog);
  pending->done(std::move(paths));
}

// Same role as PendingChooser, for message dialogs.
struct PendingMessage {
  core::Callback<bool> done;
};

// Called by GTK on the main thread when the user answers a message dialog.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Only OK and Yes count as agreement; Cancel, No and closing the dialog give false.
  pending->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

}  // namespace

// A folder chooser when options.directory is set, otherwise a file chooser; multiple selection
// follows options.multiple, and the default path only sets the starting folder.
void GtkDialogs::open(const dialogs::FileDialogOptions& options, core::Callback<std::vector<std::string>> done) {
  const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.empty() ? "Open" : options.title.c_str(),
                                                              parent_, action, "_Open", "_Cancel");
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(file_chooser, options.multiple ? TRUE : FALSE);
  add_filters(file_chooser, options.filters);
  apply_default_path(file_chooser, options.default_path, false);
  // No destroy notify is given, so the PendingChooser is freed only by on_chooser_response.
  g_signal_connect(
      chooser, "response", G_CALLBACK(on_chooser_response),
      new PendingChooser{[done = std::move(done)](std::vector<std::string> paths) { done(std::move(paths)); }});
  // Modal to parent_, which stays null until set_parent is called with the window.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// GTK asks before an existing file is overwritten, and the callback gets at most one path.
void GtkDialogs::save(const dialogs::FileDialogOptions& options, core::Callback<std::optional<std::string>> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.empty() ? "Save" : options.title.c_str(), parent_,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  add_filters(file_chooser, options.filters);
  apply_default_path(file_chooser, options.default_path, true);
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response),
                   new PendingChooser{[done = std::move(done)](std::vector<std::string> paths) {
                     done(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
                   }});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDialogs::message(const dialogs::MessageOptions& options, core::Callback<bool> done) {
  // Error and warning choose their own icon; for other kinds, a lone OK button means information
  // and any other buttons a question, so yes_no gives GTK_MESSAGE_QUESTION.
  const GtkMessageType type = options.kind == dialogs::MessageKind::error     ? GTK_MESSAGE_ERROR
                              : options.kind == dialogs::MessageKind::warning ? GTK_MESSAGE_WARNING
                              : options.buttons == dialogs::Buttons::ok       ? GTK_MESSAGE_INFO
                                                                              : GTK_MESSAGE_QUESTION;
  // Any buttons value other than yes_no and ok_cancel gets a single OK button.
  const GtkButtonsType buttons = options.buttons == dialogs::Buttons::yes_no      ? GTK_BUTTONS_YES_NO
                                 : options.buttons == dialogs::Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                                                                  : GTK_BUTTONS_OK;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, buttons, "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new PendingMessage{std::move(done)});
  gtk_widget_show(dialog);
}

}  // namespace velomir::platform::gtk
