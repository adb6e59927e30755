// The updater: asks the update endpoint for a newer version, downloads its
// package to a file while checking its minisign signature on the way,
// installs it into the per-user layout (install.hpp) and names the new
// executable for the next restart.
//
// Threads: every public member is called on the main thread and answers
// there. The download is written on the main thread one chunk at a time;
// unpacking and switching run on a short-lived thread of their own.
//
// Handles: check() hands out an update handle; download() a handle of the
// downloaded package. Both are released by close() or when the service ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "services/core/main_loop.hpp"
#include "services/core/result.hpp"
#include "services/http/http_service.hpp"
#include "services/updater/file_ops.hpp"
#include "services/updater/install.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/minisign.hpp"

namespace velomir::updater {

struct Settings {
  std::string endpoint;                 // the release manifest's URL
  std::string public_key;               // base64 of the minisign public key file
  std::string running_version;          // this build's version
  fs::path running_executable;          // where this process was started from
  std::optional<InstallLayout> layout;  // null without a home folder
  fs::path download_folder;             // for package files while they download
};

struct Offer {
  std::uint64_t handle = 0;
  std::string version;
  std::string current_version;
  std::string date;
  std::string notes;
  // Installed for all users: the system's package manager installs updates.
  bool package_managed = false;
};

using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

class UpdaterService {
 public:
  // `restart_into` learns the new executable once an install succeeded.
  UpdaterService(core::MainLoop& loop, http::HttpService& http, Settings settings,
                 std::function<void(const fs::path&)> restart_into, FileOps& ops = posix_file_ops());
  ~UpdaterService();
  UpdaterService(const UpdaterService&) = delete;
  UpdaterService& operator=(const UpdaterService&) = delete;

  // Null when the endpoint offers no newer version.
  void check(core::Callback<std::optional<Offer>> done);
  // Completes with the handle of the downloaded, signature-checked package.
  void download(std::uint64_t update, Progress progress, core::Callback<std::uint64_t> done);
  void install(std::uint64_t update, std::optional<std::uint64_t> package, core::Callback<core::Unit> done);
  void download_and_install(std::uint64_t update, Progress progress, core::Callback<core::Unit> done);
  // Releases a handle of either kind; unknown handles are ignored.
  void close(std::uint64_t handle);

  // Once the event loop runs: a freshly installed version counts as started.
  void confirm_started();

  [[nodiscard]] InstallKind install_kind() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The text of an install error as the user reads it.
inline constexpr const char* kInstallBeforeDownload = "Update.install called before Update.download";

}  // namespace velomir::updater
