// The bridge operations of every service: argument parsing, the call into the
// service, and the shape of the answer. Registration order follows the host's
// service order: dialogs, files, HTTP, notifications, updater, process,
// credentials, then the window and application queries of the shell itself.
#pragma once

#include <string>

#include "bridge/dispatcher.hpp"
#include "services/credentials/secret_store.hpp"
#include "services/dialogs/dialog_provider.hpp"
#include "services/files/path_grants.hpp"
#include "services/guide/guide_service.hpp"
#include "services/http/http_service.hpp"
#include "services/notifications/notifier.hpp"
#include "services/process/process_service.hpp"
#include "services/updater/updater_service.hpp"
#include "services/window/window_control.hpp"

namespace velomir::bridge {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

struct Services {
  http::HttpService& http;
  dialogs::DialogProvider& dialogs;
  files::PathGrants& grants;
  credentials::SecretStore& secrets;
  window::WindowControl& window;
  process::ProcessService& process;
  notifications::Notifier& notifier;
  updater::UpdaterService& updater;
  AppInfo app;
  guide::GuideService* guides = nullptr;  // absent where no cache folder could be found
};

void bind_services(Dispatcher& dispatcher, Services& services);

// The bytes of a body chunk as the page receives them: the piece, then a
// marker byte, 0 for data and 1 for the end of the body.
Bytes encode_chunk(http::Chunk chunk);

}  // namespace velomir::bridge
