// Building the application context before the window opens: on a thread of
// its own with an 8 MiB stack, joined before anything else runs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "assets/lookup.hpp"
#include "bridge/permissions.hpp"
#include "platform/shell.hpp"
#include "services/core/result.hpp"

namespace velomir::app {

inline constexpr std::size_t kContextStackBytes = 8u << 20;
inline constexpr int kStartupFailureStatus = 101;
inline constexpr const char* kThreadFailure = "unable to create thread with 8MiB stack";
inline constexpr const char* kContextFailure = "generated application context failed during creation";

// Configuration, window table, embedded files and resolved permission set.
struct Context {
  platform::ShellSpec shell;
  assets::AssetStore files;
  std::span<const bridge::Grant> grants;
};

core::Result<Context> build_context(std::span<const assets::EmbeddedFile> files, bool automation);

// Runs `work` on a new thread with `stack_bytes` of stack and waits for it.
// False when the thread could not be created.
using ThreadRunner = std::function<bool(std::size_t stack_bytes, const std::function<void()>& work)>;
bool run_on_new_thread(std::size_t stack_bytes, const std::function<void()>& work);

struct StartupFailure {
  int exit_status;
  std::string message;  // one line for standard error
};

std::variant<Context, StartupFailure> prepare_context(const std::function<core::Result<Context>()>& build,
                                                      const ThreadRunner& runner = run_on_new_thread);

}  // namespace velomir::app
