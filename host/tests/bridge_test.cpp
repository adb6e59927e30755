/*
 * Tests the bridge between the page and the host. It covers strict parsing and encoding of call
 * messages and the permission set that judges each call by window, origin, transport and
 * arguments. It also covers the bindings that route operations through a dispatcher to fake
 * platform services, and the byte-call endpoint that answers URL requests carrying a secret token.
 * A fixture wires a test loop, path grants, permissions, dispatcher and services together. Each
 * call is sent as JSON text, and the loop runs until its answer arrives.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "bridge/bindings/bindings.hpp"
#include "bridge/byte_calls.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/message.hpp"
#include "support/test_loop.hpp"

namespace velomir::bridge {
namespace {

// The caller that most allowed cases use: the main window at the app's own origin. Its transport
// is left at the default, so byte-URL cases need a Caller of their own.
const Caller kMain{"main", "velomir://localhost"};

// Only an object with a non-empty string op, plus args that is an object, null or absent, is
// accepted. An extra key or a trailing comma fails. The last true case shows duplicates are judged
// per object: "k" may appear in sibling and parent objects.
TEST(BridgeMessage, ParsesStrictly) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"op":"app.name","args":{}})", true},
      {R"({"op":"app.name"})", true},
      {R"({"op":"app.name","args":null})", true},
      {R"({"op":"app.name","args":[]})", false},
      {R"({"op":"","args":{}})", false},
      {R"({"op":7})", false},
      {R"({"op":"app.name","extra":1})", false},
      {R"(["app.name"])", false},
      {R"({"op":"app.name",})", false},
      // A repeated key is refused, at any depth, and not read as one of its copies.
      {R"({"op":"app.name","op":"process.restart"})", false},
      {R"({"op":"app.name","args":{"key":"a","key":"b"}})", false},
      {R"({"op":"app.name","args":{"list":[{"k":1,"k":2}]}})", false},
      {R"({"op":"app.name","args":{"a":{"k":1},"b":{"k":1},"k":1}})", true},
      {"not json", false},
      {"", false},
  };
  for (const auto& test : cases) EXPECT_EQ(parse_call(test.text).ok(), test.ok) << test.text;
}

// Reply keys come out in alphabetical order ("error" before "ok"), so exact strings can be
// compared. A Bytes value is written as a JSON array of numbers.
TEST(BridgeMessage, EncodesReplies) {
  EXPECT_EQ(encode_reply(Outcome::success(Json{{"a", 1}})), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(encode_reply(Outcome::failure("No")), R"({"error":"No","ok":false})");
  EXPECT_EQ(encode_reply(Outcome::success(Bytes{1, 2})), R"({"ok":true,"value":[1,2]})");
  // Invalid UTF-8 from a file name or header never breaks the reply.
  EXPECT_EQ(encode_reply(Outcome::failure("bad \xFF")), "{\"error\":\"bad \xEF\xBF\xBD\",\"ok\":false}");
}

TEST(PermissionSet, CallsAllowedAndRefused) {
  // The process id in the folder name keeps parallel test processes from sharing files.
  const auto folder = std::filesystem::temp_directory_path() / ("velomir-permissions-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string granted = (folder / "favorites.json").string();
  const std::string other = (folder / "other.json").string();
  // Only favorites.json is granted, and the permission set admits window "main" at one origin.
  files::PathGrants paths;
  paths.grant(granted);
  const PermissionSet permissions("main", {"velomir://localhost"}, PermissionSet::main_window_grants(), paths);
  const Caller bytes{"main", "velomir://localhost", Transport::byte_url};
  // HTTP targets must be absolute http or https URLs, with the scheme matched regardless of case.
  // A file path passes only when it matches a grant: "." is accepted, but the ".." spelling is
  // refused even though it names the same granted file. Relative paths are refused.
  const struct {
    Caller caller;
    const char* op;
    Json args;
    bool allowed;
  } cases[] = {
      {kMain, "http.createRequest", {{"url", "http://127.0.0.1:8080/a"}}, true},
      {kMain, "http.createRequest", {{"url", "HTTPS://example.com/"}}, true},
      {kMain, "http.createRequest", {{"url", "ftp://example.com/file"}}, false},
      {kMain, "http.createRequest", {{"url", "file:///etc/passwd"}}, false},
      {kMain, "http.createRequest", {{"url", "velomir://localhost/index.html"}}, false},
      {kMain, "http.createRequest", {{"url", "/relative"}}, false},
      {kMain, "http.createRequest", Json::object(), false},
      {kMain, "http.readBody", {{"bodyId", 1}}, true},
      {kMain, "guide.load", {{"url", "http://127.0.0.1/guide.xml"}}, true},
      {kMain, "guide.load", {{"url", "file:///etc/passwd"}}, false},
      {kMain, "fs.writeTextFile", {{"path", granted}}, true},
      {kMain, "fs.writeTextFile", {{"path", (folder / "." / "favorites.json").string()}}, true},
      {kMain, "fs.writeTextFile", {{"path", (folder / ".." / folder.filename() / "favorites.json").string()}}, false},
      {kMain, "fs.writeTextFile", {{"path", other}}, false},
      {kMain, "fs.readTextFile", {{"path", "favorites.json"}}, false},
      {kMain, "fs.exists", {{"path", "/etc/passwd"}}, false},
      {kMain, "credentials.read", {{"key", "abc"}}, true},
      {kMain, "window.setFullscreen", {{"fullscreen", true}}, true},
      {kMain, "window.setTitle", {{"title", "x"}}, false},
      {kMain, "window.close", Json::object(), false},
      {kMain, "shell.execute", {{"program", "sh"}}, false},
      {kMain, "notification.notify", {{"title", "t"}}, true},
      {kMain, "process.restart", Json::object(), true},
      {kMain, "updater.downloadAndInstall", {{"rid", 1}}, true},
      {kMain, "resources.close", {{"rid", 1}}, true},
      {kMain, "process.exit", Json::object(), false},
      {kMain, "http.stats", Json::object(), false},
      {{"other", "velomir://localhost"}, "app.name", Json::object(), false},
      {{"main", "https://example.com"}, "app.name", Json::object(), false},
      {{"main", ""}, "app.name", Json::object(), false},
      // Byte URLs answer byte calls and nothing else.
      {bytes, "http.readBody", {{"bodyId", 1}}, true},
      {bytes, "fs.readFile", {{"path", granted}}, true},
      {bytes, "guide.read", {{"loadId", 1}, {"offset", 0}}, true},
      {bytes, "guide.load", {{"url", "http://127.0.0.1/guide.xml"}}, false},
      {bytes, "guide.openCache", {{"cacheKey", "a"}}, false},
      {bytes, "fs.readFile", {{"path", other}}, false},
      {bytes, "fs.readTextFile", {{"path", granted}}, false},
      {bytes, "credentials.read", {{"key", "abc"}}, false},
      {bytes, "window.setFullscreen", {{"fullscreen", true}}, false},
      {bytes, "process.restart", Json::object(), false},
      {bytes, "dialog.message", {{"message", "hi"}}, false},
      {bytes, "http.createRequest", {{"url", "http://127.0.0.1/"}}, false},
      {{"main", "https://example.com", Transport::byte_url}, "http.readBody", {{"bodyId", 1}}, false},
  };
  for (const auto& test : cases) {
    const auto refusal = permissions.refusal(test.caller, test.op, test.args);
    EXPECT_EQ(!refusal.has_value(), test.allowed)
        << test.op << " " << test.args.dump() << " from " << test.caller.window << "@" << test.caller.origin;
    // Every refusal text starts with "Not allowed: ", and the byte-call test below checks for the
    // same prefix.
    if (refusal) {
      EXPECT_EQ(refusal->rfind("Not allowed: ", 0), 0u) << *refusal;
    }
  }
  std::filesystem::remove_all(folder);
}

// The boolean passed to main_window_grants decides whether http.stats is granted. The default used
// elsewhere refuses it, like the release set, while other operations are unaffected.
TEST(PermissionSet, TestCountersOnlyInAutomatedBuilds) {
  files::PathGrants paths;
  const PermissionSet release("main", {"velomir://localhost"}, PermissionSet::main_window_grants(false), paths);
  const PermissionSet automated("main", {"velomir://localhost"}, PermissionSet::main_window_grants(true), paths);
  EXPECT_TRUE(release.refusal(kMain, "http.stats", Json::object()).has_value());
  EXPECT_FALSE(automated.refusal(kMain, "http.stats", Json::object()).has_value());
  EXPECT_FALSE(automated.refusal(kMain, "app.name", Json::object()).has_value());
}

// origin_of lowercases scheme and host, keeps the port, and drops path, query and fragment. A URL
// with no host gives just the scheme and colon, and text with no scheme gives an empty string,
// which no permission set above admits.
TEST(Origin, OfUrls) {
  EXPECT_EQ(origin_of("velomir://localhost/index.html"), "velomir://localhost");
  EXPECT_EQ(origin_of("HTTP://Example.COM:8080/a?b#c"), "http://example.com:8080");
  EXPECT_EQ(origin_of("about:blank"), "about:");
  EXPECT_EQ(origin_of("no scheme"), "");
}

// Fakes of the platform pieces, driven by the tests below.
struct FakeDialogs : dialogs::DialogProvider {
  std::vector<std::string> next_open;
  std::optional<std::string> next_save;
  void open(const dialogs::FileDialogOptions&, core::Callback<std::vector<std::string>> done) override {
    done(next_open);
  }
  void save(const dialogs::FileDialogOptions& options, core::Callback<std::optional<std::string>> done) override {
    last_filters = options.filters;
    done(next_save);
  }
  // Any message with buttons other than ok alone answers true, so ask and confirm come back as
  // yes. The counter lets tests prove no dialog was shown.
  void message(const dialogs::MessageOptions& options, core::Callback<bool> done) override {
    ++messages;
    done(options.buttons != dialogs::Buttons::ok);
  }
  int messages = 0;
  std::vector<dialogs::FileFilter> last_filters;
};

// When reachable is false, save and read fail with the keyring error that the Credentials test
// expects back verbatim. remove ignores the flag.
struct FakeSecrets : credentials::SecretStore {
  std::map<std::string, std::string> stored;
  bool reachable = true;
  void save(const std::string& key, const std::string& secret, core::Callback<core::Unit> done) override {
    if (!reachable) return done(core::Error{"No system keyring is available"});
    stored[key] = secret;
    done(core::Unit{});
  }
  void read(const std::string& key, core::Callback<std::optional<std::string>> done) override {
    if (!reachable) return done(core::Error{"No system keyring is available"});
    const auto found = stored.find(key);
    done(found == stored.end() ? std::nullopt : std::optional(found->second));
  }
  void remove(const std::string& key, core::Callback<core::Unit> done) override {
    stored.erase(key);
    done(core::Unit{});
  }
};

// Only fullscreen holds state; every other query returns fixed values such as the 1280 by 800
// inner size the tests compare against.
struct FakeWindow : window::WindowControl {
  bool fullscreen = false;
  [[nodiscard]] window::Flags flags() const override {
    window::Flags flags;
    flags.fullscreen = fullscreen;
    return flags;
  }
  void set_fullscreen(bool value) override { fullscreen = value; }
  [[nodiscard]] window::Size inner_size() const override { return {1280, 800}; }
  [[nodiscard]] window::Size outer_size() const override { return {1280, 830}; }
  [[nodiscard]] window::Position inner_position() const override { return {}; }
  [[nodiscard]] window::Position outer_position() const override { return {}; }
  [[nodiscard]] double scale_factor() const override { return 1; }
  [[nodiscard]] std::optional<window::Monitor> current_monitor() const override { return std::nullopt; }
  [[nodiscard]] std::optional<window::Monitor> primary_monitor() const override { return std::nullopt; }
  [[nodiscard]] std::vector<window::Monitor> monitors() const override { return {}; }
  [[nodiscard]] window::Position cursor_position() const override { return {}; }
  [[nodiscard]] std::string title() const override { return "Velomir"; }
  [[nodiscard]] std::optional<std::string> theme() const override { return std::nullopt; }
  [[nodiscard]] window::Size web_view_size() const override { return {1280, 800}; }
  [[nodiscard]] window::Position web_view_position() const override { return {}; }
};

struct FakeNotifier : notifications::Notifier {
  void notify(const std::string&, const std::string&, core::Callback<core::Unit> done) override { done(core::Unit{}); }
};

class BindingsTest : public ::testing::Test {
 protected:
  // Builds the call as JSON text, as the page would send it, and spins the loop until the callback
  // stores an outcome. If no answer came, the EXPECT records the failure and a failure outcome is
  // returned, so the test can go on.
  Outcome call(const std::string& op, const Json& args = Json::object()) {
    std::optional<Outcome> outcome;
    dispatcher.dispatch(kMain, Json{{"op", op}, {"args", args}}.dump(), [&](Outcome o) { outcome = std::move(o); });
    loop.run_until([&] { return outcome.has_value(); });
    EXPECT_TRUE(outcome) << op << " was not answered";
    return outcome.value_or(Outcome::failure("no answer"));
  }

  // The folder is named after the run's random seed and removed in TearDown after each test.
  std::filesystem::path temp = std::filesystem::temp_directory_path() /
                               ("velomir-bridge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Members are built in declaration order, so the loop, grants and permissions exist before the
  // dispatcher and the services that take references to them.
  testing::TestLoop loop;
  files::PathGrants grants;
  PermissionSet permissions{"main", {"velomir://localhost"}, PermissionSet::main_window_grants(), grants};
  Dispatcher dispatcher{permissions};
  http::HttpService http{loop};
  FakeDialogs dialogs;
  FakeSecrets secrets;
  FakeWindow window;
  FakeNotifier notifier;
  bool restarted = false;
  // The restart callback only sets a flag, so no real restart happens.
  process::ProcessService process{[this] { restarted = true; }};
  updater::UpdaterService updater{loop, http,
                                  updater::Settings{"http://127.0.0.1:9/api/update", "", "0.5.9", "", {}, temp},
                                  [](const std::filesystem::path&) {}};
  Services services{
      http, dialogs, grants, secrets, window, process, notifier, updater, {"Velomir", "0.5.9", "org.velomir.Velomir"}};

  void SetUp() override {
    std::filesystem::create_directories(temp);
    // Every service handler is bound to the dispatcher before each test, so call can reach any
    // operation.
    bind_services(dispatcher, services);
  }
  void TearDown() override { std::filesystem::remove_all(temp); }
};

// A path becomes writable only once the save dialog returns it. Before that the write is refused
// and leaves no file; afterwards a sibling path is still refused.
TEST_F(BindingsTest, SaveDialogGrantsExactlyThePathPicked) {
  const std::string picked = (temp / "favorites.json").string();
  const std::string other = (temp / "other.json").string();
  const Json write_picked = {{"path", picked}, {"contents", "{\"version\":1}"}};

  // Not picked yet: refused, and nothing is written.
  auto refused = call("fs.writeTextFile", write_picked);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("Not allowed"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(picked));

  dialogs.next_save = picked;
  // The filters argument is read from JSON and passed to the dialog, as last_filters confirms.
  const auto saved = call("dialog.save", {{"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(std::get<Json>(saved.value), picked);
  ASSERT_EQ(dialogs.last_filters.size(), 1u);
  EXPECT_EQ(dialogs.last_filters[0].name, "JSON");

  EXPECT_TRUE(call("fs.writeTextFile", write_picked).ok);
  const auto read = call("fs.readTextFile", {{"path", picked}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(std::get<Json>(read.value), "{\"version\":1}");
  EXPECT_FALSE(call("fs.writeTextFile", {{"path", other}, {"contents", "x"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(other));
}

// A cancelled save answers null, and an open dialog that picks nothing answers null even when
// several files were allowed.
TEST_F(BindingsTest, CancelledDialogsGrantNothing) {
  dialogs.next_save.reset();
  const auto saved = call("dialog.save");
  ASSERT_TRUE(saved.ok);
  EXPECT_TRUE(std::get<Json>(saved.value).is_null());

  dialogs.next_open = {};
  const auto opened = call("dialog.open", {{"multiple", true}});
  ASSERT_TRUE(opened.ok);
  EXPECT_TRUE(std::get<Json>(opened.value).is_null());
}

// With multiple set the answer is the array of picked paths; without it, only the first path. Both
// picked paths become readable. fs.exists is still permitted for the second, which reports false
// because the file was never written.
TEST_F(BindingsTest, OpenDialogAnswersOneOrManyPaths) {
  const std::string first = (temp / "a.json").string();
  const std::string second = (temp / "b.json").string();
  std::ofstream(first) << "[1]";
  dialogs.next_open = {first, second};
  EXPECT_EQ(std::get<Json>(call("dialog.open", {{"multiple", true}}).value), Json({first, second}));
  EXPECT_EQ(std::get<Json>(call("dialog.open").value), Json(first));
  const auto bytes = call("fs.readFile", {{"path", first}});
  ASSERT_TRUE(bytes.ok) << bytes.error;
  EXPECT_EQ(std::get<Bytes>(bytes.value), (Bytes{'[', '1', ']'}));
  EXPECT_EQ(std::get<Json>(call("fs.exists", {{"path", second}}).value), false);
}

// message answers null and ask and confirm answer the fake's true. An unknown kind fails argument
// checking before any dialog is shown.
TEST_F(BindingsTest, MessageDialogs) {
  EXPECT_TRUE(std::get<Json>(call("dialog.message", {{"message", "Hello"}}).value).is_null());
  EXPECT_EQ(std::get<Json>(call("dialog.ask", {{"message", "Sure?"}}).value), true);
  EXPECT_EQ(std::get<Json>(call("dialog.confirm", {{"message", "Sure?"}, {"kind", "warning"}}).value), true);
  const auto bad_kind = call("dialog.message", {{"message", "x"}, {"kind", "loud"}});
  EXPECT_FALSE(bad_kind.ok);
  EXPECT_NE(bad_kind.error.find("Invalid arguments for dialog.message"), std::string::npos);
}

// readMany answers an object holding only the keys found, and an empty key list answers an empty
// object. An empty key is refused, and when the store is unreachable its error comes through
// unchanged.
TEST_F(BindingsTest, Credentials) {
  EXPECT_TRUE(call("credentials.save", {{"key", "conn-1"}, {"secret", "s3cret"}}).ok);
  EXPECT_TRUE(call("credentials.save", {{"key", "conn-2"}, {"secret", "other"}}).ok);
  EXPECT_EQ(std::get<Json>(call("credentials.read", {{"key", "conn-1"}}).value), "s3cret");
  EXPECT_TRUE(std::get<Json>(call("credentials.read", {{"key", "missing"}}).value).is_null());
  EXPECT_EQ(std::get<Json>(call("credentials.readMany", {{"keys", {"conn-1", "missing", "conn-2"}}}).value),
            (Json{{"conn-1", "s3cret"}, {"conn-2", "other"}}));
  EXPECT_EQ(std::get<Json>(call("credentials.readMany", {{"keys", Json::array()}}).value), Json::object());
  EXPECT_TRUE(call("credentials.delete", {{"key", "conn-1"}}).ok);
  EXPECT_TRUE(std::get<Json>(call("credentials.read", {{"key", "conn-1"}}).value).is_null());
  EXPECT_FALSE(call("credentials.save", {{"key", ""}, {"secret", "x"}}).ok);

  secrets.reachable = false;
  const auto unavailable = call("credentials.readMany", {{"keys", {"conn-2"}}});
  EXPECT_FALSE(unavailable.ok);
  EXPECT_EQ(unavailable.error, "No system keyring is available");
}

// Setting fullscreen reaches the fake window and is read back. A string where a boolean is
// expected is refused.
TEST_F(BindingsTest, WindowAndApplication) {
  EXPECT_EQ(std::get<Json>(call("window.isFullscreen").value), false);
  EXPECT_TRUE(call("window.setFullscreen", {{"fullscreen", true}}).ok);
  EXPECT_EQ(std::get<Json>(call("window.isFullscreen").value), true);
  EXPECT_EQ(std::get<Json>(call("window.innerSize").value), (Json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(std::get<Json>(call("window.title").value), "Velomir");
  EXPECT_EQ(std::get<Json>(call("app.version").value), "0.5.9");
  EXPECT_FALSE(call("window.setFullscreen", {{"fullscreen", "yes"}}).ok);
}

// The call answers successfully and runs the restart callback, and the process service also
// records that a restart was asked for.
TEST_F(BindingsTest, RestartAnswersThenRestarts) {
  EXPECT_TRUE(call("process.restart").ok);
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(process.restart_requested());
}

// The bare dispatcher permits test.unbound but binds no handler. The assertions come straight
// after dispatch, without running the loop, so this answer, and the malformed-JSON one below,
// arrive synchronously.
TEST_F(BindingsTest, EveryCallIsAnswered) {
  // A permitted operation that no service registered is answered too.
  const Grant unbound[] = {{"test.unbound", Scope::none}};
  const PermissionSet only_unbound("main", {"velomir://localhost"}, unbound, grants);
  Dispatcher bare(only_unbound);
  std::optional<Outcome> unknown;
  bare.dispatch(kMain, R"({"op":"test.unbound"})", [&](Outcome o) { unknown = std::move(o); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->error, "Unknown operation: test.unbound is not available in this build");
  EXPECT_NE(call("http.createRequest", {{"url", "ftp://example.com/"}}).error.find("only http and https"),
            std::string::npos);
  EXPECT_FALSE(call("http.send", {{"requestId", "x"}}).ok);
  EXPECT_FALSE(call("http.readBody", {{"bodyId", 999}}).ok);
  EXPECT_EQ(std::get<Json>(call("notification.isPermissionGranted").value), true);
  EXPECT_EQ(std::get<Json>(call("notification.pending").value), Json::array());

  std::optional<Outcome> outcome;
  dispatcher.dispatch(kMain, "{broken", [&](Outcome o) { outcome = std::move(o); });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error, "Malformed bridge call: not valid JSON");

  // A handler that forgets to answer still answers.
  dispatcher.add("app.name", [](const Json&, Responder) {});
  EXPECT_EQ(call("app.name").error, "Internal error: app.name gave no answer");
}

// Integer arguments must be JSON integers in range: 1.0, negatives, strings, booleans and 1e300
// are refused. Each data element must be an integer from 0 to 255, so 300, -1 and 1.5 fail while
// 0, 127 and 255 pass.
TEST_F(BindingsTest, NumbersAreExact) {
  const struct {
    const char* op;
    Json args;
  } refused[] = {
      {"http.send", {{"requestId", 1.5}}},
      {"http.send", {{"requestId", 1.0}}},
      {"http.send", {{"requestId", -1}}},
      {"http.send", {{"requestId", "1"}}},
      {"http.send", {{"requestId", 1e300}}},
      {"http.readBody", {{"bodyId", true}}},
      {"http.cancelBody", {{"bodyId", -9223372036854775807LL}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", {1, 300}}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", {-1}}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", {1.5}}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", {"1"}}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", "bytes"}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"maxRedirections", 2.5}}},
      {"http.createRequest", {{"url", "http://127.0.0.1/"}, {"connectTimeout", 1e20}}},
  };
  for (const auto& test : refused) {
    const auto outcome = call(test.op, test.args);
    EXPECT_FALSE(outcome.ok) << test.op << " " << test.args.dump();
    EXPECT_EQ(outcome.error.rfind(std::string("Invalid arguments for ") + test.op, 0), 0u) << outcome.error;
  }
  const auto created = call("http.createRequest", {{"url", "http://127.0.0.1/"}, {"data", {0, 127, 255}}});
  EXPECT_TRUE(created.ok) << created.error;
  EXPECT_TRUE(call("http.cancelRequest", {{"requestId", std::get<Json>(created.value)}}).ok);
}

// The whole table of line-break cases is in the HTTP service's tests; here,
// that createRequest applies it before any request exists.
TEST_F(BindingsTest, HeadersAndMethodsCannotAddLines) {
  // A line break in the method or in a header value must be refused when the request is created.
  const Json smuggled_method = {{"url", "http://127.0.0.1/"}, {"method", "GET / HTTP/1.1\r\nHost: a\r\n\r\nDELETE"}};
  const Json injected_header = {{"url", "http://127.0.0.1/"},
                                {"headers", Json::array({Json::array({"X-A", "1\r\nX-Injected: 1"})})}};
  for (const Json& args : {smuggled_method, injected_header}) {
    const auto outcome = call("http.createRequest", args);
    EXPECT_FALSE(outcome.ok) << args.dump();
    EXPECT_NE(outcome.error.find("Invalid arguments for http.createRequest"), std::string::npos) << outcome.error;
  }
}

// Byte calls as either transport hands them over: the same rules for both.
class ByteCallsTest : public BindingsTest {
 protected:
  struct Reply {
    int status = 0;
    std::string body;
  };

  Reply fetch(const std::string& path, const Json& args, const std::string& origin = "velomir://localhost",
              const char* method = "GET") {
    // The arguments are serialised to JSON and escaped into a single "args=" query parameter.
    return fetch_raw(path, "args=" + percent_encode(args.dump()), origin, method);
  }

  Reply fetch_raw(const std::string& path, const std::string& query, const std::string& origin = "velomir://localhost",
                  const char* method = "GET") {
    std::optional<ByteAnswer> answer;
    calls.serve({method, path, query, origin}, [&](ByteAnswer given) { answer = std::move(given); });
    loop.run_until([&] { return answer.has_value(); });
    // An unanswered request returns status 0 and an empty body, which fails every status
    // expectation.
    if (!answer) return {};
    return {answer->status, std::string(answer->body.begin(), answer->body.end())};
  }

  // Escapes every byte except letters, digits and "-_." as %XX in uppercase hex; "{" (0x7B)
  // becomes "%7B".
  static std::string percent_encode(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
      }
    }
    return out;
  }

  // 48 characters, the same length as random_token's output, differing from wrong_token only in
  // the last character, so the wrong-token case shows the whole token is compared.
  const std::string token = std::string(47, '0') + "1";
  ByteCalls calls{dispatcher, "main", {"velomir://localhost"}, token};
};

TEST_F(ByteCallsTest, AnswersOnlyByteCallsWithTheToken) {
  const std::string picked = (temp / "list.json").string();
  std::ofstream(picked) << "[1]";
  // Granting directly skips the dialog, so only the byte endpoint's own checks are under test.
  grants.grant(picked);
  const Json read_picked = {{"path", picked}};
  const std::string wrong_token = std::string(48, '0');
  const struct {
    std::string path;
    Json args;
    std::string origin;
    const char* method;
    int status;
    const char* body;  // the answer's start
  } cases[] = {
      {token + "/fs.readFile", read_picked, "velomir://localhost", "GET", 200, "[1]"},
      {wrong_token + "/fs.readFile", read_picked, "velomir://localhost", "GET", 404, "Not found"},
      {"fs.readFile", read_picked, "velomir://localhost", "GET", 404, "Not found"},
      {token, read_picked, "velomir://localhost", "GET", 404, "Not found"},
      {token + "/fs.readFile", read_picked, "https://example.com", "GET", 404, "Not found"},
      {token + "/fs.readFile", read_picked, "", "GET", 404, "Not found"},
      {token + "/fs.readFile", read_picked, "velomir://localhost", "POST", 404, "Not found"},
      {token + "/fs.readFile", {{"path", "/etc/hostname"}}, "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/http.readBody", {{"bodyId", 999}}, "velomir://localhost", "GET", 500, "Unknown"},
      {token + "/fs.readTextFile", read_picked, "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/credentials.save",
       {{"key", "k"}, {"secret", "s"}},
       "velomir://localhost",
       "GET",
       500,
       "Not allowed: "},
      {token + "/credentials.read", {{"key", "k"}}, "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/window.setFullscreen", {{"fullscreen", true}}, "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/dialog.message", {{"message", "hi"}}, "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/process.restart", Json::object(), "velomir://localhost", "GET", 500, "Not allowed: "},
      {token + "/http.createRequest",
       {{"url", "http://127.0.0.1/"}},
       "velomir://localhost",
       "GET",
       500,
       "Not allowed: "},
  };
  for (const auto& test : cases) {
    const auto reply = fetch(test.path, test.args, test.origin, test.method);
    EXPECT_EQ(reply.status, test.status) << test.path << " from " << test.origin << ": " << reply.body;
    EXPECT_EQ(reply.body.rfind(test.body, 0), 0u) << test.path << ": " << reply.body;
  }
  // Nothing of what was refused happened.
  EXPECT_TRUE(secrets.stored.empty());
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(dialogs.messages, 0);
  EXPECT_FALSE(restarted);
}

// A malformed query gives 400: a repeated JSON key, cut-short JSON, an array, a bad escape, a
// repeated args parameter or an unknown parameter. A well-formed query whose call then fails gives
// 500, and an empty query means empty arguments, so bodyId is reported missing.
TEST_F(ByteCallsTest, QueriesAreReadStrictly) {
  const std::string path = token + "/http.readBody";
  const struct {
    std::string query;
    int status;
  } cases[] = {
      {"args=%7B%22bodyId%22%3A999%7D", 500},  // well formed; the body does not exist
      {"args=%7B%22bodyId%22%3A1%2C%22bodyId%22%3A999%7D", 400},
      {"args=%7B%22bodyId%22", 400},
      {"args=%5B%5D", 400},
      {"args=%ZZ", 400},
      {"args=%7", 400},
      {"args=%7B%7D&args=%7B%7D", 400},
      {"callback=x", 400},
      {"", 500},  // no arguments at all: bodyId is missing
  };
  for (const auto& test : cases) {
    EXPECT_EQ(fetch_raw(path, test.query).status, test.status) << test.query;
  }
  EXPECT_EQ(fetch_raw(path, "").body, "Invalid arguments for http.readBody: missing argument \"bodyId\"");
}

// Tokens are 48 lowercase hex characters, and two calls give different tokens.
TEST(ByteCallToken, IsRandomHex) {
  const auto first = ByteCalls::random_token();
  EXPECT_EQ(first.size(), 48u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, ByteCalls::random_token());
}

TEST(BodyChunk, MarkerByte) {
  // encode_chunk appends one marker byte after the data, 0 when the flag is false and 1 when it is
  // true. An empty final chunk is just the marker.
  EXPECT_EQ(encode_chunk({{7, 8}, false}), (Bytes{7, 8, 0}));
  EXPECT_EQ(encode_chunk({{}, true}), (Bytes{1}));
}

}  // namespace
}  // namespace velomir::bridge
