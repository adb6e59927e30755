// Installs a package for the current user, in the same layout and by the
// same steps as an update (services/updater/install.hpp), without a
// signature: `make install` uses it for a package it has just built.
//
//   velomir-install-package <package .tar.gz> <version>
#include <iostream>

#include "services/updater/install.hpp"

int main(int argc, char** argv) {
  using namespace velomir::updater;
  if (argc != 3) {
    std::cerr << "usage: velomir-install-package <package .tar.gz> <version>\n";
    return 2;
  }
  const auto version = parse_version(argv[2]);
  if (!version) {
    std::cerr << "velomir-install-package: \"" << argv[2] << "\" is not a version number\n";
    return 2;
  }
  const auto layout = user_layout();
  if (!layout) {
    std::cerr << "velomir-install-package: there is no home folder to install into\n";
    return 1;
  }
  auto installed = Installer(posix_file_ops(), *layout).install(argv[1], *version, {.allow_reinstall = true});
  if (!installed.ok()) {
    std::cerr << "velomir-install-package: " << installed.error() << '\n';
    return 1;
  }
  std::cout << "Installed Velomir " << version->text << " in " << layout->root().string() << "\n"
            << "Start it with " << layout->launcher().string() << " or from the application menu.\n";
  return 0;
}
