#include "services/process/process_service.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

namespace velomir::process {
namespace {

// What a child process wrote to standard error, and how it ended.
struct Ended {
  std::string errors;
  int status = -1;
};

// Runs `work` in a child whose standard error is captured and whose
// standard output is dropped.
template <typename Work>
Ended in_child(Work work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDERR_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(90);
    ::_exit(work());
  }
  ::close(pipe_ends[1]);
  Ended ended;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) ended.errors.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(Restart, ASuccessfulRestartSaysNothing) {
  // The executable started again is this test program, asked to run no test.
  const Ended ended = in_child([] {
    char program[] = "velomir_unit_tests";
    char no_tests[] = "--gtest_filter=-*";
    char* argv[] = {program, no_tests, nullptr};
    return restart_in_place(argv, std::cerr);
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.errors.find("could not restart"), std::string::npos) << ended.errors;
}

TEST(Restart, ChildrenLeaveOnceTheirConnectionsCloseAndStragglersAreEnded) {
  // Run in a child of its own: it closes its descriptors and reaps whatever it has.
  const Ended ended = in_child([] {
    int connection[2];
    if (::pipe(connection) != 0) return 91;
    if (::fork() == 0) {
      // Leaves when the other end closes, as a helper process does.
      ::close(connection[1]);
      char byte;
      while (::read(connection[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    if (::fork() == 0) {
      ::close(connection[0]);
      ::close(connection[1]);
      ::sleep(60);
      ::_exit(0);
    }
    ::close(connection[0]);
    const auto started = std::chrono::steady_clock::now();
    close_inherited_descriptors();
    const EndedChildren children = end_child_processes(std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - started;
    if (children.exited != 1) return 10 + children.exited;
    if (children.killed != 1) return 20 + children.killed;
    if (::waitpid(-1, nullptr, WNOHANG) != -1) return 30;
    return took < std::chrono::seconds(5) ? 0 : 40;
  });
  EXPECT_EQ(ended.status, 0) << ended.errors;
}

}  // namespace
}  // namespace velomir::process
