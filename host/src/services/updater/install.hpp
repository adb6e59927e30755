// The per-user install, following the XDG base directories:
//
//   $XDG_DATA_HOME/velomir/versions/<version>/   one folder per version (bin/velomir, share/...)
//   $XDG_DATA_HOME/velomir/current               link to the version that runs
//   $XDG_DATA_HOME/velomir/previous              link to the version before it, until the new
//                                                one has started once
//   ~/.local/bin/velomir                          launcher script
//   $XDG_DATA_HOME/applications, icons/hicolor, metainfo
//                                                 links into current/ for the desktop entry,
//                                                 icons and AppStream metainfo
//
// A version is unpacked into a staging folder, moved to versions/<version>,
// and only then is `current` replaced by a new link in one rename. Until that
// rename nothing the running version uses has changed; a failure before it
// removes what the install had made. The launcher puts `previous` back when a
// freshly installed version exits with a failure before it has started once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "services/core/result.hpp"
#include "services/updater/file_ops.hpp"
#include "services/updater/version.hpp"

namespace velomir::updater {

inline constexpr const char* kAppId = "org.velomir.Velomir";

struct InstallLayout {
  fs::path data_home;  // $XDG_DATA_HOME
  fs::path bin_dir;    // ~/.local/bin

  [[nodiscard]] fs::path root() const { return data_home / "velomir"; }
  [[nodiscard]] fs::path versions() const { return root() / "versions"; }
  [[nodiscard]] fs::path current() const { return root() / "current"; }
  [[nodiscard]] fs::path previous() const { return root() / "previous"; }
  [[nodiscard]] fs::path launcher() const { return bin_dir / "velomir"; }
  [[nodiscard]] fs::path executable(const std::string& version) const {
    return versions() / version / "bin" / "velomir";
  }
};

// From HOME and XDG_DATA_HOME (used when absolute, as the XDG rules say).
// Null when there is no home folder.
std::optional<InstallLayout> user_layout();

// Where packages are kept while they download: $XDG_CACHE_HOME/velomir/updates.
std::optional<fs::path> download_folder();

enum class InstallKind {
  user,     // runs from the per-user install above
  system,   // installed for all users by the system's package manager
  portable  // anything else, such as a build folder: updates go to the per-user install
};

InstallKind install_kind(const fs::path& running_executable, const InstallLayout& layout);

// The version folder `current` names, if any.
std::optional<std::string> current_version(const InstallLayout& layout);

struct InstallOptions {
  // Replace the folder of the version `current` already names (a reinstall).
  bool allow_reinstall = false;
};

class Installer {
 public:
  Installer(FileOps& ops, InstallLayout layout) : ops_(ops), layout_(std::move(layout)) {}

  // Installs a package whose signature has been checked as `version` and
  // makes it current. Returns the new version's executable. On failure the
  // install is as it was before (apart from folders that already had to
  // exist) and the error says why.
  core::Result<fs::path> install(const fs::path& package, const Version& version, const InstallOptions& options = {});

 private:
  FileOps& ops_;
  InstallLayout layout_;
};

// Called once a version has started: when it is the current one, the
// versions before it (and leftovers of failed installs) are removed.
void confirm_started(const InstallLayout& layout, const fs::path& running_executable);

// The launcher's text for this layout.
std::string launcher_script(const InstallLayout& layout);

}  // namespace velomir::updater
