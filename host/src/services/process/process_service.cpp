/*
 * Carries out a restart from the process side. request_restart only sets a flag and asks the event
 * loop to quit. The free functions act on the process itself through /proc and POSIX calls: they
 * close descriptors above standard error, wait for and then kill child processes, and replace the
 * process image with execv.
 */
#include "services/process/process_service.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velomir::process {

void ProcessService::request_restart() {
  // The flag is set before quit_ runs, so anything that checks restart_requested after the loop
  // ends already sees it; quit_ may be empty, hence the test.
  restart_requested_ = true;
  if (quit_) quit_();
}

std::string running_executable() {
  // /proc/self/exe names a replaced file with " (deleted)" after it; the
  // path itself is what an update installs to.
  char executable[4096];
  // readlink does not terminate its result, so one byte is kept free for the terminator added
  // below.
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return {};
  executable[length] = '\0';
  std::string path(executable);
  const std::string deleted_suffix = " (deleted)";
  // For example, "/opt/app/velomir (deleted)" becomes "/opt/app/velomir"; requiring a longer path
  // keeps a name that is only the suffix unchanged.
  if (path.size() > deleted_suffix.size() &&
      path.compare(path.size() - deleted_suffix.size(), deleted_suffix.size(), deleted_suffix) == 0) {
    path.resize(path.size() - deleted_suffix.size());
  }
  return path;
}

namespace {

std::vector<int> open_descriptors_above_standard_error() {
  std::vector<int> found;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return found;
  // The listing's own descriptor shows up in /proc/self/fd; leaving it out avoids closing the
  // descriptor readdir is still reading.
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // "." and ".." fail the parse because no digit is consumed; only descriptors 3 and above are
    // kept.
    if (end != entry->d_name && *end == '\0' && number > 2 && number != own) found.push_back(static_cast<int>(number));
  }
  ::closedir(listing);
  return found;
}

// The processes whose parent is this one, read from /proc/<pid>/stat (the
// parent is the second field after the parenthesised command name).
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* listing = ::opendir("/proc");
  if (listing == nullptr) return children;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Non-numeric entries such as "self" are skipped; only process directories remain.
    if (end == entry->d_name || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may itself hold ')' or spaces, so the last ')' marks its end: "12 (a) b) S
    // 45 ..." gives state S, parent 45.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %ld", &state, &parent) == 2 && parent == self) {
      children.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(listing);
  return children;
}

// Reaps every child that has ended; false once none is left at all.
bool reap_ended(int& count) {
  for (;;) {
    // A return above zero is a reaped child, zero means children remain but none has ended, and -1
    // (no children, or any error) ends the wait with false.
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) {
      ++count;
      continue;
    }
    return ended == 0;
  }
}

}  // namespace

void close_inherited_descriptors() {
  // Closes descriptor 3 through the largest possible value in one call; if that fails, the
  // descriptors listed in /proc are closed one by one.
  if (::close_range(3, ~0U, 0) == 0) return;
  for (const int descriptor : open_descriptors_above_standard_error()) ::close(descriptor);
}

EndedChildren end_child_processes(std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  EndedChildren ended;
  const auto deadline = Clock::now() + grace;
  while (reap_ended(ended.exited)) {
    if (Clock::now() >= deadline) {
      for (const pid_t child : child_processes()) {
        // killed counts signals delivered, not ends confirmed.
        if (::kill(child, SIGKILL) == 0) ++ended.killed;
      }
      // Killed children end at once; the bound only guards against a child
      // the listing missed.
      const auto reap_deadline = Clock::now() + std::chrono::seconds(2);
      // Reaping into a separate counter keeps exited limited to children that left within the
      // grace time.
      int reaped = 0;
      while (reap_ended(reaped) && Clock::now() < reap_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The wait ends after the kill pass whether or not every child was reaped.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ended;
}

std::string exec_self(char** argv, const std::string& executable) {
  const std::string path = executable.empty() ? running_executable() : executable;
  // errno here is whatever the failed readlink left.
  if (path.empty()) return std::string("cannot find the running executable: ") + std::strerror(errno);
  ::execv(path.c_str(), argv);
  // execv returns only on failure.
  return "cannot start " + path + ": " + std::strerror(errno);
}

int restart_in_place(char** argv, std::ostream& errors) {
  // Uses the running executable, since no path is passed.
  const std::string why = exec_self(argv);
  errors << "Velomir could not restart: " << why << '\n';
  return 1;
}

}  // namespace velomir::process
