/*
 * Builds the start-up context on a separate thread with its own stack size and turns the outcome
 * into either a Context or a failure with an exit status. prepare_context hands the builder to a
 * ThreadRunner, records its result or a caught exception, and maps every failure to status 101.
 * build_context checks that the interface entry is embedded and decompresses it before packing the
 * shell spec, asset store and grants.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include "app/config.hpp"

namespace velomir::app {
namespace {

// pthread entry point: turns the void pointer back into the std::function and calls it.
void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

core::Result<Context> build_context(std::span<const assets::EmbeddedFile> files, bool automation) {
  assets::AssetStore store(files);
  const assets::EmbeddedFile* entry = store.find("/" + std::string(config().entry));
  if (entry == nullptr) return core::Error{"the interface entry " + std::string(config().entry) + " is not embedded"};
  // The entry is the one file every start needs; a damaged one would only
  // show later as a blank window.
  if (auto decoded = assets::AssetStore::decompress(*entry); !decoded.ok()) return core::Error{decoded.error()};
  return Context{shell_spec(automation), store, bridge::PermissionSet::main_window_grants(automation)};
}

bool run_on_new_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work)) == 0;
  // The attributes are destroyed whether or not the thread was created.
  pthread_attr_destroy(&attributes);
  if (!created) return false;
  // Joining makes the call synchronous, so `work` has finished before true is returned.
  pthread_join(thread, nullptr);
  return true;
}

std::variant<Context, StartupFailure> prepare_context(const std::function<core::Result<Context>()>& build,
                                                      const ThreadRunner& runner) {
  // An empty optional means the builder never ran, which is told apart from a builder that
  // returned an error.
  std::optional<core::Result<Context>> built;
  const bool ran = runner(kContextStackBytes, [&] {
    try {
      built = build();
    } catch (const std::exception& error) {
      built = core::Result<Context>(core::Error{error.what()});
    }
  });
  if (!ran) return StartupFailure{kStartupFailureStatus, kThreadFailure};
  if (!built || !built->ok()) {
    const std::string reason = built ? built->error() : "the builder did not run";
    return StartupFailure{kStartupFailureStatus, std::string(kContextFailure) + ": " + reason};
  }
  return std::move(*built).value();
}

}  // namespace velomir::app
