/*
 * Checks application startup. prepare_context runs a context-building function on a thread it
 * creates and returns either the Context or a StartupFailure carrying a message and exit status
 * 101, whether the thread cannot be created, the builder returns an error or the builder throws.
 * build_context is checked to reject an empty asset list and a damaged "/index.html". The last
 * test checks that inspection follows the automation setting and that WebKit's inspector variables
 * are cleared.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "app/config.hpp"

namespace velomir::app {
namespace {

// Not a brotli stream of the size it claims.
const unsigned char kTruncated[] = {0x1b, 0x63, 0x00};

TEST(Startup, BuildsTheContextOnAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  // The builder reads the stack size of the thread it runs on, which shows it runs on the thread
  // prepare_context made.
  auto prepared = prepare_context([&]() -> core::Result<Context> {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    return Context{shell_spec(false), assets::AssetStore({}), bridge::PermissionSet::main_window_grants()};
  });
  ASSERT_TRUE(std::holds_alternative<Context>(prepared));
  // Any stack from kContextStackBytes up to, but not including, twice that size is accepted.
  EXPECT_GE(stack_size, kContextStackBytes);
  EXPECT_LT(stack_size, 2 * kContextStackBytes);
  const auto& context = std::get<Context>(prepared);
  EXPECT_EQ(context.shell.window.label, "main");
  EXPECT_EQ(context.shell.window.title, "Velomir");
  EXPECT_EQ(context.shell.window.width, 1280);
  EXPECT_EQ(context.shell.window.height, 800);
  EXPECT_TRUE(context.shell.window.maximized);
  EXPECT_TRUE(context.shell.window.transparent);
  EXPECT_FALSE(context.shell.window.fullscreen);
  EXPECT_EQ(context.shell.version, "0.5.9");
  EXPECT_FALSE(context.shell.automation);
}

TEST(Startup, Failures) {
  // The second argument stands in for thread creation; returning false means the builder never
  // runs, so its "unused" text must not reach the message.
  const auto no_thread = prepare_context([] { return core::Result<Context>(core::Error{"unused"}); },
                                         [](std::size_t, const std::function<void()>&) { return false; });
  ASSERT_TRUE(std::holds_alternative<StartupFailure>(no_thread));
  EXPECT_EQ(std::get<StartupFailure>(no_thread).message, "unable to create thread with 8MiB stack");
  EXPECT_EQ(std::get<StartupFailure>(no_thread).exit_status, 101);

  // A builder error is reported after a fixed prefix, giving "...during creation: no index".
  const auto failed = prepare_context([] { return core::Result<Context>(core::Error{"no index"}); });
  ASSERT_TRUE(std::holds_alternative<StartupFailure>(failed));
  EXPECT_EQ(std::get<StartupFailure>(failed).message, "generated application context failed during creation: no index");
  EXPECT_EQ(std::get<StartupFailure>(failed).exit_status, 101);

  // An exception is caught and reported like an error result, using its what() text "boom".
  const auto threw = prepare_context([]() -> core::Result<Context> { throw std::runtime_error("boom"); });
  EXPECT_EQ(std::get<StartupFailure>(threw).message, "generated application context failed during creation: boom");
}

TEST(Startup, ContextNeedsAnIntactEntry) {
  // With no embedded files at all there is no entry page, so building fails.
  EXPECT_FALSE(build_context({}, false).ok());
  // The entry page's data is the three-byte kTruncated array, and the failure text must mention
  // "damaged".
  const assets::EmbeddedFile damaged[] = {{"/index.html", "text/html", kTruncated, sizeof kTruncated, 100}};
  const auto result = build_context(damaged, false);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("damaged"), std::string::npos);
}

TEST(Startup, OnlyTestBuildsCanBeInspected) {
  // A release build's shell clears WebKit's inspector switches before WebKit starts.
  EXPECT_EQ(shell_spec(false).inspectable, config().automation_allowed);
  ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", 1);
  ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9223", 1);
  // Both inspector variables are removed even though they were just set.
  platform::clear_inspection_switches();
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
}

}  // namespace
}  // namespace velomir::app
