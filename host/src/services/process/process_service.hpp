// Restarting the application: the event loop is asked to end, the host shuts
// down as on a normal close (so the web view's storage is flushed), and then
// the executable replaces this process with a fresh start of itself.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace velomir::process {

class ProcessService {
 public:
  explicit ProcessService(std::function<void()> quit_event_loop) : quit_(std::move(quit_event_loop)) {}

  void request_restart();
  [[nodiscard]] bool restart_requested() const { return restart_requested_; }

 private:
  std::function<void()> quit_;
  bool restart_requested_ = false;
};

// Starts the running executable again in place of this process, with the
// same arguments. Returns only if that failed, with the reason.
std::string exec_self(char** argv);

// exec_self for the end of a run: on success nothing more is said (the
// process is already the new start); on failure the reason goes to `errors`
// and the result is the exit status to end with.
int restart_in_place(char** argv, std::ostream& errors);

}  // namespace velomir::process
