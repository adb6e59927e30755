#include "services/process/process_service.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velomir::process {

void ProcessService::request_restart() {
  restart_requested_ = true;
  if (quit_) quit_();
}

std::string exec_self(char** argv) {
  // /proc/self/exe follows an update that replaced the file on disk only if
  // resolved first, so resolve it to the installed path.
  char executable[4096];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return std::string("cannot find the running executable: ") + std::strerror(errno);
  executable[length] = '\0';
  std::string path(executable);
  const std::string deleted_suffix = " (deleted)";
  if (path.size() > deleted_suffix.size() &&
      path.compare(path.size() - deleted_suffix.size(), deleted_suffix.size(), deleted_suffix) == 0) {
    path.resize(path.size() - deleted_suffix.size());
  }
  ::execv(path.c_str(), argv);
  return "cannot start " + path + ": " + std::strerror(errno);
}

int restart_in_place(char** argv, std::ostream& errors) {
  const std::string why = exec_self(argv);
  errors << "Velomir could not restart: " << why << '\n';
  return 1;
}

}  // namespace velomir::process
