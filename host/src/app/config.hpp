// The application's configuration, compiled in: nothing of it is read from
// disk, the environment or the command line at run time.
#pragma once

#include <string_view>

#include "platform/shell.hpp"

namespace velomir::app {

struct Config {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view entry;
  std::string_view dev_url;            // empty in release builds
  bool automation_allowed;             // test builds only: WebDriver may drive the window, inspectors may attach
  std::string_view update_endpoint;    // the release manifest's URL
  std::string_view update_public_key;  // base64 of the minisign public key file
};

const Config& config();

// The one window, labelled "main".
platform::WindowSpec main_window();

// Everything the shell needs, from the configuration. `automation` is true
// when a WebDriver server started this process in a test build.
platform::ShellSpec shell_spec(bool automation);

}  // namespace velomir::app
