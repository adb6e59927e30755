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

std::string running_executable() {
  // /proc/self/exe names a replaced file with " (deleted)" after it; the
  // path itself is what an update installs to.
  char executable[4096];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return {};
  executable[length] = '\0';
  std::string path(executable);
  const std::string deleted_suffix = " (deleted)";
  if (path.size() > deleted_suffix.size() &&
      path.compare(path.size() - deleted_suffix.size(), deleted_suffix.size(), deleted_suffix) == 0) {
    path.resize(path.size() - deleted_suffix.size());
  }
  return path;
}

std::string exec_self(char** argv, const std::string& executable) {
  const std::string path = executable.empty() ? running_executable() : executable;
  if (path.empty()) return std::string("cannot find the running executable: ") + std::strerror(errno);
  ::execv(path.c_str(), argv);
  return "cannot start " + path + ": " + std::strerror(errno);
}

int restart_in_place(char** argv, std::ostream& errors) {
  const std::string why = exec_self(argv);
  errors << "Velomir could not restart: " << why << '\n';
  return 1;
}

}  // namespace velomir::process
