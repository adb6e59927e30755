/*
 * Installs a release package into the per-user layout and finds that layout from HOME and the XDG
 * variables. `install` unpacks the package into a staging folder under versions and checks it. It
 * then moves the tree to versions/<version>, writes the launcher and the desktop, icon and
 * metainfo links, and points `previous` at the old version. Last, one rename replaces `current`.
 * Each change made before that rename is recorded in an `Undo`, whose `run()` reverses it when a
 * step fails. `confirm_started`, called by a running version, later removes `previous` and every
 * other folder in versions once the running program is the current one.
 */
#include "services/updater/install.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "services/updater/package.hpp"

namespace velomir::updater {
namespace {

// The leading dot keeps staging folders hidden, and `confirm_started` removes them with the other
// non-current entries of versions.
constexpr const char* kStagingPrefix = ".staging-";

// Twelve hex digits, each from one draw of a shared random_device reduced modulo 16. They name
// temporaries placed beside their destination, so the final rename stays inside one folder.
std::string unique_suffix() {
  static std::random_device device;
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 12; ++i) out += digits[device() % 16];
  return out;
}

// Builds the error text, for example failure("create", "/a/b", e) gives "Could not create /a/b: "
// followed by e's message.
core::Error failure(const std::string& what, const fs::path& path, const std::error_code& error) {
  return core::Error{"Could not " + what + " " + path.string() + ": " + error.message()};
}

// Quoted for an Exec line of a desktop entry, then escaped for the key file.
std::string desktop_exec(const fs::path& program) {
  const std::string text = program.string();
  std::string quoted;
  // `plain` stays true only when every character is alphanumeric, '/', '.', '_' or '-'; such a
  // path is used without quotes.
  bool plain = true;
  for (const char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-')) plain = false;
  }
  if (plain) {
    quoted = text;
  } else {
    quoted = "\"";
    for (const char c : text) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
  }
  // Second pass for the key file: backslashes and '%' are doubled. For example /x$y becomes
  // "/x\$y" after quoting, then "/x\\$y".
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

// Shell single quoting: each ' becomes '\'' (close the quote, an escaped quote, reopen), so it's
// becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Returns the whole file, or nullopt when it cannot be opened. A missing file therefore compares
// unequal to any expected text.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True only when `link` is a symlink whose stored text equals `target` exactly; the target is not
// resolved, and any error yields false.
bool is_link_to(const fs::path& link, const fs::path& target) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(link, error)) && fs::read_symlink(link, error) == target;
}

// Everything an install changed before `current` moved, so that a failure can undo it.
struct Undo {
  FileOps& ops;
  fs::path staging;               // removed unless moved
  fs::path placed;                // versions/<version> when renamed there
  fs::path exchanged;             // versions/<version> when swapped with staging
  std::vector<fs::path> created;  // integration entries that did not exist before
  // Names made beside a destination that have not yet been renamed over it.
  std::vector<fs::path> temporaries;
  // Set before `previous` is replaced, so a failure part-way through that step still restores it.
  // `previous_before` holds the old link text, and only when `previous` was a symlink.
  bool previous_replaced = false;
  std::optional<fs::path> previous_before;
  fs::path previous;

  // Errors from these calls are ignored. Temporaries and newly created entries go first, then
  // `previous` is restored, and the version tree goes last.
  void run() {
    for (const auto& path : temporaries) ops.remove_all(path);
    for (const auto& path : created) ops.remove_all(path);
    if (previous_replaced) {
      if (previous_before) {
        const fs::path temporary = previous.parent_path() / (".previous-" + unique_suffix());
        // The old link is rebuilt under a temporary name and renamed over `previous`. When the
        // symlink was made but the rename failed, the temporary is removed.
        if (!ops.symlink(*previous_before, temporary) && ops.rename(temporary, previous)) ops.remove_all(temporary);
      } else {
        // `previous` was not a link before, so the one this install placed is removed.
        ops.remove_all(previous);
      }
    }
    if (!exchanged.empty()) {
      // The old tree is back in place before the new one goes.
      if (!ops.exchange(staging, exchanged)) ops.remove_all(staging);
    } else if (!placed.empty()) {
      ops.remove_all(placed);
    } else if (!staging.empty()) {
      ops.remove_all(staging);
    }
  }
};

// HOME counts only when absolute; otherwise the password entry of the real user is used. An empty
// result means no home, and callers return nullopt.
std::string home_folder() {
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] == '/') return variable;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return {};
}

}  // namespace

// XDG_CACHE_HOME counts only when absolute; otherwise ~/.cache is used.
std::optional<fs::path> download_folder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return fs::path(cache) / "velomir" / "updates";
  }
  const std::string home = home_folder();
  if (home.empty()) return std::nullopt;
  return fs::path(home) / ".cache" / "velomir" / "updates";
}

// data_home is XDG_DATA_HOME when absolute, else ~/.local/share. bin_dir is always ~/.local/bin.
std::optional<InstallLayout> user_layout() {
  const std::string home = home_folder();
  if (home.empty()) return std::nullopt;
  InstallLayout layout;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  layout.data_home =
      data_home != nullptr && data_home[0] == '/' ? fs::path(data_home) : fs::path(home) / ".local" / "share";
  layout.bin_dir = fs::path(home) / ".local" / "bin";
  return layout;
}

// Both paths are resolved with weakly_canonical, so an executable reached through `current` lands
// under versions/<v>. For example, .../versions/1.0/bin/velomir relative to versions is
// 1.0/bin/velomir, whose first part is not "..", so the kind is user. Resolution errors are
// ignored.
InstallKind install_kind(const fs::path& running_executable, const InstallLayout& layout) {
  std::error_code error;
  const fs::path executable = fs::weakly_canonical(running_executable, error);
  const fs::path versions = fs::weakly_canonical(layout.versions(), error);
  const auto inside = [&](const fs::path& folder) {
    const auto relative = executable.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
  };
  if (!versions.empty() && inside(versions)) return InstallKind::user;
  if (inside("/usr")) return InstallKind::system;
  return InstallKind::portable;
}

// `current` must be a relative link of the form versions/<name>; "versions/0.6.0" gives "0.6.0".
// An absolute link, any other parent or an unreadable link gives nullopt.
std::optional<std::string> current_version(const InstallLayout& layout) {
  std::error_code error;
  const fs::path target = fs::read_symlink(layout.current(), error);
  if (error || target.parent_path() != "versions" || target.filename().empty()) return std::nullopt;
  return target.filename().string();
}

// The root is single-quoted into the script. After a non-zero exit, the script copies `previous`'s
// link text into .current-rollback and renames that over `current` with mv -T. It then removes
// `previous` and execs the restored version. Because `confirm_started` removes `previous`, a
// failure after a confirmed start only passes the status on.
std::string launcher_script(const InstallLayout& layout) {
  return "#!/bin/sh\n"
         "# Starts Velomir, installed for this user. When a version that has just been\n"
         "# installed ends with a failure before it has started once, the version before\n"
         "# it is put back and started instead. Written by Velomir's installer.\n"
         "root=" +
         shell_quoted(layout.root().string()) +
         "\n"
         "if [ ! -x \"$root/current/bin/velomir\" ]; then\n"
         "  echo \"Velomir is not installed in $root\" >&2\n"
         "  exit 1\n"
         "fi\n"
         "\"$root/current/bin/velomir\" \"$@\"\n"
         "status=$?\n"
         "if [ \"$status\" -ne 0 ] && [ -L \"$root/previous\" ] && [ -x \"$root/previous/bin/velomir\" ]; then\n"
         "  echo \"Velomir: the new version ended with status $status before it had started once;\" \\\n"
         "    \"going back to the version before it\" >&2\n"
         "  ln -sfn \"$(readlink \"$root/previous\")\" \"$root/.current-rollback\" &&\n"
         "    mv -Tf \"$root/.current-rollback\" \"$root/current\" &&\n"
         "    rm -f \"$root/previous\" &&\n"
         "    exec \"$root/current/bin/velomir\" \"$@\"\n"
         "fi\n"
         "exit \"$status\"\n";
}

core::Result<fs::path> Installer::install(const fs::path& package, const Version& version,
                                          const InstallOptions& options) {
  // Only `previous` is filled in, so `run()` changes nothing until a later step records what it
  // made.
  Undo undo{ops_, {}, {}, {}, {}, {}, false, std::nullopt, layout_.previous()};
  // Every failure after staging exists goes through `fail`. Earlier returns skip it, because
  // nothing needs undoing then.
  auto fail = [&undo](core::Error error) -> core::Result<fs::path> {
    undo.run();
    return error;
  };
  const std::string name = version.text;
  const std::optional<std::string> old = current_version(layout_);
  // Installing the version `current` already names needs allow_reinstall.
  if (old == name && !options.allow_reinstall) return core::Error{"Velomir " + name + " is already installed"};

  // Folders that must exist, the data folder's parents included.
  for (const fs::path& folder : {layout_.versions(), layout_.bin_dir}) {
    fs::path path;
    // Builds the path one component at a time and skips the root. For example, /home/a/.local/bin
    // creates /home, /home/a, /home/a/.local and /home/a/.local/bin in turn, and existing ones are
    // accepted.
    for (const auto& part : folder) {
      path /= part;
      if (path == path.root_path()) continue;
      if (const auto error = ops_.make_directory(path)) return failure("create the folder", path, error);
    }
  }

  fs::path staging;
  // Gives a name such as versions/.staging-0.6.0-<suffix>, recorded in `undo` at once.
  if (const auto error = ops_.make_unique_directory(layout_.versions(), kStagingPrefix + name + "-", staging)) {
    return failure("create a folder in", layout_.versions(), error);
  }
  undo.staging = staging;
  if (auto unpacked = unpack_package(ops_, package, staging); !unpacked.ok()) return fail({unpacked.error()});

  struct stat info {};
  const fs::path program = staging / "bin" / "velomir";
  // lstat rather than stat, so a symlink at bin/velomir is refused. The program must be a regular
  // file the owner can execute.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return fail({"The update package is refused: it has no bin/velomir program"});
  }

  // The desktop entry of the package starts the program by name; this install starts it through its launcher.
  const fs::path entry_name = std::string(kAppId) + ".desktop";
  // rfind(prefix, 0) == 0 tests for a prefix. Every Exec= and TryExec= line is rewritten and the
  // other lines are copied. The result goes into staging/user, inside the version tree, which the
  // link made later points to through `current`.
  if (const auto packaged = read_small_file(staging / "share" / "applications" / entry_name)) {
    std::istringstream lines(*packaged);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Exec=", 0) == 0) line = "Exec=" + desktop_exec(layout_.launcher());
      if (line.rfind("TryExec=", 0) == 0) line = "TryExec=" + desktop_exec(layout_.launcher());
      text += line + "\n";
    }
    const fs::path folder = staging / "user";
    if (const auto error = ops_.make_directory(folder)) return fail(failure("create the folder", folder, error));
    std::error_code error;
    auto writer = ops_.create_file(folder / entry_name, false, error);
    if (!writer) return fail(failure("create", folder / entry_name, error));
    if (auto failed = writer->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
      return fail(failure("write", folder / entry_name, failed));
    }
    if (auto failed = writer->commit()) return fail(failure("write", folder / entry_name, failed));
  }
  // The staging tree is saved to disk before it is moved into place.
  if (const auto error = ops_.sync_directory(staging)) return fail(failure("save", staging, error));

  const fs::path target = layout_.versions() / name;
  std::error_code exists_error;
  if (fs::exists(fs::symlink_status(target, exists_error))) {
    // Reinstall: exchange swaps the trees in one step, so `current` never names a missing or
    // partial folder. Afterwards `staging` holds the old tree.
    if (old == name) {
      if (const auto error = ops_.exchange(staging, target)) return fail(failure("replace", target, error));
      undo.exchanged = target;
    } else {
      // Left over from an install that never became current.
      if (const auto error = ops_.remove_all(target)) return fail(failure("remove", target, error));
    }
  }
  if (undo.exchanged.empty()) {
    // The rename moves the tree, so `undo` stops tracking `staging` and tracks `placed` instead.
    if (const auto error = ops_.rename(staging, target)) return fail(failure("create", target, error));
    undo.placed = target;
    undo.staging.clear();
  }

  // Links and the launcher name only `current`, so they are right for every version.
  const auto place = [&](const fs::path& path, const std::function<std::error_code(const fs::path&)>& make,
                         bool record = true) {
    std::error_code error;
    const bool existed = fs::exists(fs::symlink_status(path, error));
    const fs::path temporary = path.parent_path() / (".velomir-" + unique_suffix());
    if (const auto failed = make(temporary)) return failed;
    undo.temporaries.push_back(temporary);
    if (const auto failed = ops_.rename(temporary, path)) return failed;
    undo.temporaries.pop_back();
    if (!existed && record) undo.created.push_back(path);
    return std::error_code();
  };
  // The same component walk as above, returning the first error instead of a message.
  const auto make_folders = [&](const fs::path& folder) -> std::error_code {
    fs::path path;
    for (const auto& part : folder) {
      path /= part;
      if (path == path.root_path()) continue;
      if (const auto error = ops_.make_directory(path)) return error;
    }
    return {};
  };
  const auto link = [&](const fs::path& path, const fs::path& into_current) -> std::optional<core::Error> {
    const fs::path destination = layout_.current() / into_current;
    // Destinations sit under `current`, so an existing correct link is kept. This is the usual
    // case when upgrading.
    if (is_link_to(path, destination)) return std::nullopt;
    if (const auto error = make_folders(path.parent_path()))
      return failure("create the folder", path.parent_path(), error);
    if (const auto error = place(path, [&](const fs::path& at) { return ops_.symlink(destination, at); })) {
      return failure("create", path, error);
    }
    return std::nullopt;
  };

  const std::string script = launcher_script(layout_);
  // The launcher is rewritten, as an executable file, only when its text differs; a missing
  // launcher reads as nullopt.
  if (read_small_file(layout_.launcher()) != script) {
    const auto error = place(layout_.launcher(), [&](const fs::path& at) {
      std::error_code failed;
      auto writer = ops_.create_file(at, true, failed);
      if (!writer) return failed;
      if ((failed = writer->write(std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())))) {
        return failed;
      }
      return writer->commit();
    });
    if (error) return fail(failure("create", layout_.launcher(), error));
  }
  // The desktop link is made only when the package had a desktop entry, since only then does
  // target/user/<entry> exist.
  if (fs::exists(target / "user" / entry_name)) {
    if (auto error = link(layout_.data_home / "applications" / entry_name, fs::path("user") / entry_name)) {
      return fail(*error);
    }
  }
  const fs::path icon_name = std::string(kAppId) + ".png";
  std::vector<fs::path> sizes;
  std::error_code list_error;
  // Size folders are gathered first. A listing error, including a missing hicolor folder, just
  // ends the list.
  for (fs::directory_iterator entry(target / "share" / "icons" / "hicolor", list_error), end;
       !list_error && entry != end; entry.increment(list_error)) {
    sizes.push_back(entry->path().filename());
  }
  for (const auto& size : sizes) {
    const fs::path icon = fs::path("share") / "icons" / "hicolor" / size / "apps" / icon_name;
    // Sizes without this application's png are skipped.
    if (!fs::is_regular_file(target / icon)) continue;
    if (auto error = link(layout_.data_home / "icons" / "hicolor" / size / "apps" / icon_name, icon)) {
      return fail(*error);
    }
  }
  const fs::path metainfo = fs::path("share") / "metainfo" / (std::string(kAppId) + ".metainfo.xml");
  if (fs::is_regular_file(target / metainfo)) {
    if (auto error = link(layout_.data_home / "metainfo" / metainfo.filename(), metainfo)) return fail(*error);
  }

  // The running version stays on disk until the new one has started once.
  if (old && *old != name) {
    std::error_code error;
    // The old link text is kept for `Undo` before `place` replaces it. Like `current`, the new
    // link is relative: versions/<old>.
    if (fs::is_symlink(fs::symlink_status(layout_.previous(), error))) {
      undo.previous_before = fs::read_symlink(layout_.previous(), error);
    }
    undo.previous_replaced = true;
    const auto make_previous = [&](const fs::path& at) { return ops_.symlink(fs::path("versions") / *old, at); };
    if (const auto failed = place(layout_.previous(), make_previous, false)) {
      return fail(failure("create", layout_.previous(), failed));
    }
  }

  // The switch: one rename replaces `current`.
  const fs::path next = layout_.root() / (".current-" + unique_suffix());
  // The new link is made beside `current` and recorded as a temporary, so a failed rename removes
  // it. Once the rename succeeds, no later step calls `fail`.
  if (const auto error = ops_.symlink(fs::path("versions") / name, next)) return fail(failure("create", next, error));
  undo.temporaries.push_back(next);
  if (const auto error = ops_.rename(next, layout_.current())) return fail(failure("switch", layout_.current(), error));

  // The result is ignored; the switch has already happened.
  ops_.sync_directory(layout_.root());
  // After a reinstall, `staging` holds the tree that was replaced.
  if (!undo.exchanged.empty()) ops_.remove_all(staging);  // the tree this reinstall replaced
  return layout_.executable(name);
}

// Acts only when the running executable, resolved, is the current version's executable. It then
// removes `previous` and every other entry of versions, leftover staging folders included. Errors
// are ignored.
void confirm_started(const InstallLayout& layout, const fs::path& running_executable) {
  const auto current = current_version(layout);
  if (!current) return;
  std::error_code error;
  const fs::path running = fs::weakly_canonical(running_executable, error);
  if (error || running != fs::weakly_canonical(layout.executable(*current), error)) return;
  fs::remove(layout.previous(), error);
  std::vector<fs::path> others;
  for (fs::directory_iterator entry(layout.versions(), error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename() != *current) others.push_back(entry->path());
  }
  for (const auto& path : others) fs::remove_all(path, error);
}

}  // namespace velomir::updater
