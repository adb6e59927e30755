// Restarting the application: the event loop is asked to end, the host shuts
// down as on a normal close (so the web view's storage is flushed), and then
// the executable replaces this process with a fresh start of itself.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace velomir::process {

class ProcessService {
 public:
  explicit ProcessService(std::function<void()> quit_event_loop) : quit_(std::move(quit_event_loop)) {}

  void request_restart();
  [[nodiscard]] bool restart_requested() const { return restart_requested_; }

  // After an update has been installed, the restart starts the new version.
  void restart_into(std::string executable) { restart_executable_ = std::move(executable); }
  [[nodiscard]] const std::string& restart_executable() const { return restart_executable_; }

 private:
  std::function<void()> quit_;
  bool restart_requested_ = false;
  std::string restart_executable_;
};

// The path this process was started from; empty if it cannot be found.
std::string running_executable();

// Before a restart: the web view's helper processes are children of this
// process. Across an exec they would stay behind as children the new start
// never reaps, still holding the previous run's storage until their own
// watchdogs end them, and the new window would wait for them. Closing every
// descriptor above standard error ends their connections, so they can leave
// as after a normal close.
void close_inherited_descriptors();

struct EndedChildren {
  int exited = 0;  // left by themselves within the grace time
  int killed = 0;  // still there after it
};

// Waits up to `grace` for this process's children to end, then kills and
// reaps the rest.
EndedChildren end_child_processes(std::chrono::milliseconds grace);

// Starts `executable` (by default the running one) in place of this process,
// with the same arguments. Returns only if that failed, with the reason.
std::string exec_self(char** argv, const std::string& executable = {});

// exec_self for the end of a run: on success nothing more is said (the
// process is already the new start); on failure the reason goes to `errors`
// and the result is the exit status to end with.
int restart_in_place(char** argv, std::ostream& errors);

}  // namespace velomir::process
