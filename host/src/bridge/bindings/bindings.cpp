/*
 * Registers the operations the page can call, each a named dispatcher handler that reads JSON
 * arguments, calls a service and settles its responder. bind_services runs one binder per area:
 * dialogs, files, HTTP, guide, notifications, updater, a restart operation, credentials and window
 * queries. Asynchronous services receive callbacks built by answer, which converts a successful
 * value to JSON or a payload and rejects with the error text otherwise. Synchronous operations
 * resolve or reject directly. Paths picked in file dialogs are added to the shared PathGrants, and
 * the file operations only run on paths those grants resolve.
 */
#include "bridge/bindings/bindings.hpp"

#include <map>
#include <memory>

#include "services/files/files_service.hpp"

namespace velomir::bridge {
namespace {

// Answers the responder from a service result.
template <typename T, typename Convert>
core::Callback<T> answer(Responder responder, Convert convert) {
  // The callback keeps its own copies of the responder and the converter. It moves the value out
  // of a successful result into convert; a failed result is rejected with its error text.
  return [responder, convert](core::Result<T> result) mutable {
    if (result.ok()) {
      responder.resolve(convert(std::move(result).value()));
    } else {
      responder.reject(result.error());
    }
  };
}

// Converter for operations whose success carries no value: the page receives JSON null.
Json unit(core::Unit /*unused*/) { return nullptr; }

Json to_json(const window::Size& size) { return {{"width", size.width}, {"height", size.height}}; }
Json to_json(const window::Position& position) { return {{"x", position.x}, {"y", position.y}}; }
// An absent monitor becomes null instead of an object with empty fields.
Json to_json(const std::optional<window::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"size", to_json(monitor->size)},
          {"position", to_json(monitor->position)},
          {"scaleFactor", monitor->scale_factor}};
}

// The limit counts bytes of the string, so a 256-byte key passes while an empty or 257-byte key
// throws ArgumentError.
std::string key_argument(const Json& args) {
  auto key = required<std::string>(args, "key");
  if (key.empty() || key.size() > 256) throw ArgumentError("\"key\" must be 1 to 256 characters long");
  return key;
}

dialogs::FileDialogOptions file_dialog_options(const Json& args) {
  dialogs::FileDialogOptions options;
  options.title = optional<std::string>(args, "title", "");
  options.default_path = optional<std::string>(args, "defaultPath", "");
  options.multiple = optional<bool>(args, "multiple", false);
  options.directory = optional<bool>(args, "directory", false);
  // "filters" defaults to an empty array. Each filter entry must carry both "name" and
  // "extensions".
  for (const auto& filter : optional<Json>(args, "filters", Json::array())) {
    options.filters.push_back(
        {required<std::string>(filter, "name"), required<std::vector<std::string>>(filter, "extensions")});
  }
  return options;
}

dialogs::MessageOptions message_options(const Json& args, dialogs::Buttons buttons) {
  dialogs::MessageOptions options;
  options.message = required<std::string>(args, "message");
  options.title = optional<std::string>(args, "title", "");
  options.buttons = buttons;
  // "kind" defaults to info, and any text other than the three names throws instead of falling
  // back.
  const auto kind = optional<std::string>(args, "kind", "info");
  if (kind == "warning")
    options.kind = dialogs::MessageKind::warning;
  else if (kind == "error")
    options.kind = dialogs::MessageKind::error;
  else if (kind == "info")
    options.kind = dialogs::MessageKind::info;
  else
    throw ArgumentError("\"kind\" must be info, warning or error");
  return options;
}

void bind_dialogs(Dispatcher& dispatcher, Services& services) {
  dispatcher.add("dialog.open", [&services](const Json& args, Responder responder) {
    const auto options = file_dialog_options(args);
    services.dialogs.open(options, [&services, responder, multiple = options.multiple](
                                       core::Result<std::vector<std::string>> result) mutable {
      if (!result.ok()) return responder.reject(result.error());
      const auto& paths = result.value();
      // Every chosen path is granted before the answer is sent, so the page can pass it to the fs
      // operations straight away.
      for (const auto& path : paths) services.grants.grant(path);
      // An empty selection answers null. Otherwise the page gets the whole list when "multiple"
      // was set and only the first path when it was not.
      if (paths.empty()) return responder.resolve(Json(nullptr));
      responder.resolve(multiple ? Json(paths) : Json(paths.front()));
    });
  });
  dispatcher.add("dialog.save", [&services](const Json& args, Responder responder) {
    services.dialogs.save(file_dialog_options(args),
                          [&services, responder](core::Result<std::optional<std::string>> result) mutable {
                            if (!result.ok()) return responder.reject(result.error());
                            // An empty optional means the save dialog was cancelled: the answer is
                            // null and nothing is granted.
                            if (!result.value()) return responder.resolve(Json(nullptr));
                            services.grants.grant(*result.value());
                            responder.resolve(Json(*result.value()));
                          });
  });
  // The three message operations share one handler. answer_is_value picks whether the page
  // receives the button answer as a boolean or just null; dialog.message discards it.
  const auto bind_message = [&](const char* op, dialogs::Buttons buttons, bool answer_is_value) {
    dispatcher.add(op, [&services, buttons, answer_is_value](const Json& args, Responder responder) {
      services.dialogs.message(message_options(args, buttons), answer<bool>(responder, [answer_is_value](bool yes) {
                                 return answer_is_value ? Json(yes) : Json(nullptr);
                               }));
    });
  };
  bind_message("dialog.message", dialogs::Buttons::ok, false);
  bind_message("dialog.ask", dialogs::Buttons::yes_no, true);
  bind_message("dialog.confirm", dialogs::Buttons::ok_cancel, true);
}

// Each handler holds a copy of path_of, which refers to `grants`, so the grants must outlive the
// dispatcher's handlers.
void bind_files(Dispatcher& dispatcher, const files::PathGrants& grants) {
  // The canonical form of the granted path, so the operation works on what
  // the permission check saw and not on another spelling of it.
  const auto path_of = [&grants](const Json& args) {
    auto path = grants.resolve(required<std::string>(args, "path"));
    // When resolve finds no grant, the operation stops here before touching the file system.
    if (!path) throw ArgumentError("the path is no longer the one chosen in the file dialog");
    return *path;
  };
  dispatcher.add("fs.readTextFile", [=](const Json& args, Responder responder) {
    auto result = files::read_text_file(path_of(args));
    // A conditional expression used as a statement: both branches settle the responder and yield
    // void.
    result.ok() ? responder.resolve(Json(result.value())) : responder.reject(result.error());
  });
  dispatcher.add("fs.writeTextFile", [=](const Json& args, Responder responder) {
    auto result = files::write_text_file(path_of(args), required<std::string>(args, "contents"));
    result.ok() ? responder.resolve() : responder.reject(result.error());
  });
  dispatcher.add("fs.readFile", [=](const Json& args, Responder responder) {
    auto result = files::read_file(path_of(args));
    result.ok() ? responder.resolve(std::move(result).value()) : responder.reject(result.error());
  });
  dispatcher.add("fs.readTextFileLines", [=](const Json& args, Responder responder) {
    auto result = files::read_text_file_lines(path_of(args));
    result.ok() ? responder.resolve(Json(result.value())) : responder.reject(result.error());
  });
  dispatcher.add("fs.readDir", [=](const Json& args, Responder responder) {
    auto result = files::read_dir(path_of(args));
    if (!result.ok()) return responder.reject(result.error());
    Json entries = Json::array();
    // Each directory entry becomes an object with its name and three type flags.
    for (const auto& entry : result.value()) {
      entries.push_back({{"name", entry.name},
                         {"isDirectory", entry.is_directory},
                         {"isFile", entry.is_file},
                         {"isSymlink", entry.is_symlink}});
    }
    responder.resolve(entries);
  });
  dispatcher.add("fs.mkdir", [=](const Json& args, Responder responder) {
    auto result = files::make_dir(path_of(args), optional<bool>(args, "recursive", false));
    result.ok() ? responder.resolve() : responder.reject(result.error());
  });
  // Resolves with a boolean. Only an ungranted path, reported by path_of, fails the call.
  dispatcher.add("fs.exists",
                 [=](const Json& args, Responder responder) { responder.resolve(Json(files::exists(path_of(args)))); });
}

// Builds an HTTP request from page arguments with defaults of GET, 10 redirections and a 15000 ms
// connect timeout. Malformed fields throw ArgumentError.
http::Request http_request(const Json& args) {
  http::Request request;
  request.method = optional<std::string>(args, "method", "GET");
  request.url = required<std::string>(args, "url");
  for (const auto& pair : optional<Json>(args, "headers", Json::array())) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      throw ArgumentError("\"headers\" must be a list of [name, value] texts");
    }
    // Headers keep their order, and repeated names are kept as separate pairs.
    request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  // An absent or null "data" leaves the request without a body.
  if (const auto data = args.find("data"); data != args.end() && !data->is_null()) {
    request.data = byte_list(*data, "data");
  }
  request.max_redirections = optional<long>(args, "maxRedirections", 10);
  request.connect_timeout_ms = optional<long>(args, "connectTimeout", 15000);
  // The check runs after the defaults are applied. Zero is accepted for both values.
  if (request.max_redirections < 0 || request.connect_timeout_ms < 0) {
    throw ArgumentError("\"maxRedirections\" and \"connectTimeout\" cannot be negative");
  }
  // request_problem sees the request before "proxy" and "danger" are read, so neither of those
  // fields is part of that check.
  if (auto problem = http::request_problem(request)) throw ArgumentError(*problem);
  if (const auto proxy = args.find("proxy"); proxy != args.end() && !proxy->is_null()) {
    // Either a URL, or {all: {url}} / {all: url} in the shape callers pass through.
    if (proxy->is_string()) {
      request.proxy = proxy->get<std::string>();
    } else if (const auto all = proxy->find("all"); all != proxy->end()) {
      // Accepts {all: "url"} or {all: {url: "..."}}. An object without "all" leaves the proxy
      // unset.
      request.proxy = all->is_string() ? all->get<std::string>() : required<std::string>(*all, "url");
    }
  }
  // "danger" counts only when it is an object, and then each flag defaults to false.
  if (const auto danger = args.find("danger"); danger != args.end() && danger->is_object()) {
    request.accept_invalid_certs = optional<bool>(*danger, "acceptInvalidCerts", false);
    request.accept_invalid_hostnames = optional<bool>(*danger, "acceptInvalidHostnames", false);
  }
  return request;
}

void bind_http(Dispatcher& dispatcher, Services& services) {
  auto& http = services.http;
  dispatcher.add("http.createRequest", [&http](const Json& args, Responder responder) {
    // create answers at once with the request id. The transfer starts only with http.send.
    responder.resolve(Json(http.create(http_request(args))));
  });
  dispatcher.add("http.send", [&http](const Json& args, Responder responder) {
    http.send(required<std::uint64_t>(args, "requestId"),
              answer<http::ResponseHead>(responder, [](http::ResponseHead head) {
                Json headers = Json::array();
                // Headers go out as [name, value] pairs, so repeated header names survive.
                for (auto& [name, value] : head.headers) headers.push_back({name, value});
                return Json{{"status", head.status},
                            {"statusText", head.status_text},
                            {"url", head.url},
                            {"headers", headers},
                            {"bodyId", head.body_id}};
              }));
  });
  dispatcher.add("http.readBody", [&http](const Json& args, Responder responder) {
    http.read_body(required<std::uint64_t>(args, "bodyId"), answer<http::Chunk>(responder, [](http::Chunk chunk) {
                     // Chunks are sent as a binary payload encoded by encode_chunk, not as JSON.
                     return Payload(encode_chunk(std::move(chunk)));
                   }));
  });
  dispatcher.add("http.cancelRequest", [&http](const Json& args, Responder responder) {
    http.cancel_request(required<std::uint64_t>(args, "requestId"));
    // Resolves right after the cancel call, with no result from the service.
    responder.resolve();
  });
  dispatcher.add("http.cancelBody", [&http](const Json& args, Responder responder) {
    http.cancel_body(required<std::uint64_t>(args, "bodyId"));
    responder.resolve();
  });
  // Granted only in test builds: lets end-to-end tests see transfers left open.
  dispatcher.add("http.stats", [&http](const Json& /*args*/, Responder responder) {
    const http::Stats stats = http.stats();
    responder.resolve(Json{{"transfers", stats.transfers}, {"bufferedBytes", stats.buffered_bytes}});
  });
}

Json to_json(const guide::LoadStatus& status) {
  using State = guide::LoadStatus::State;
  using Failure = guide::LoadStatus::Failure;
  switch (status.state) {
    case State::loading:
      return {{"state", "loading"},
              {"received", status.received},
              {"total", status.total ? Json(*status.total) : Json(nullptr)},
              {"downloaded", status.downloaded}};
    case State::ready:
      return {{"state", "ready"},
              {"bytes", status.bytes},
              {"keys", status.keys},
              {"programmes", status.programmes},
              {"writtenAt", status.written_at}};
    case State::failed: {
      // Built on first use. reasons.at looks up the text sent as "reason" for the failure kind.
      static const std::map<Failure, const char*> reasons = {{Failure::http_status, "status"},
                                                             {Failure::network, "network"},
                                                             {Failure::refused, "refused"},
                                                             {Failure::damaged, "damaged"},
                                                             {Failure::unsupported, "unsupported"}};
      return {{"state", "failed"},
              {"reason", reasons.at(status.failure)},
              {"status", status.http_status},
              {"message", status.message}};
    }
  }
  // Reached only when the state is none of the three enumerators handled above.
  return nullptr;
}

std::string cache_key_argument(const Json& args) {
  auto key = required<std::string>(args, "cacheKey");
  if (key.empty() || key.size() > 256) throw ArgumentError("\"cacheKey\" must be 1 to 256 characters long");
  return key;
}

void bind_guide(Dispatcher& dispatcher, Services& services) {
  auto* guides = services.guides;
  // The guide service may be absent. The operations are still registered, and each call then
  // throws ArgumentError through service().
  const auto service = [guides]() -> guide::GuideService& {
    if (guides == nullptr) throw ArgumentError("The guide service is not available");
    return *guides;
  };
  dispatcher.add("guide.load", [service](const Json& args, Responder responder) {
    // load answers with an id at once. The page then follows with guide.wait for status and
    // guide.read for data.
    responder.resolve(Json(service().load(http_request(args), cache_key_argument(args))));
  });
  dispatcher.add("guide.wait", [service](const Json& args, Responder responder) {
    service().wait(
        required<std::uint64_t>(args, "loadId"),
        answer<guide::LoadStatus>(responder, [](const guide::LoadStatus& status) { return to_json(status); }));
  });
  dispatcher.add("guide.read", [service](const Json& args, Responder responder) {
    // Reads the loaded data starting at the given offset and sends it as a binary payload.
    auto piece = service().read(required<std::uint64_t>(args, "loadId"), required<std::uint64_t>(args, "offset"));
    piece.ok() ? responder.resolve(Payload(std::move(piece).value())) : responder.reject(piece.error());
  });
  dispatcher.add("guide.openCache", [service](const Json& args, Responder responder) {
    // Answers null when no cache entry is opened. Otherwise the page gets the status object with
    // the new "loadId" added.
    service().open_cache(cache_key_argument(args), answer<std::optional<std::pair<std::uint64_t, guide::LoadStatus>>>(
                                                       responder, [](const auto& opened) {
                                                         if (!opened) return Json(nullptr);
                                                         Json answer = to_json(opened->second);
                                                         answer["loadId"] = opened->first;
                                                         return answer;
                                                       }));
  });
  dispatcher.add("guide.release", [service](const Json& args, Responder responder) {
    service().release(required<std::uint64_t>(args, "loadId"));
    responder.resolve();
  });
}

void bind_notifications(Dispatcher& dispatcher, Services& services) {
  // The notification permission is always reported as granted, with no prompt.
  dispatcher.add("notification.isPermissionGranted", [](const Json&, Responder r) { r.resolve(Json(true)); });
  dispatcher.add("notification.requestPermission", [](const Json&, Responder r) { r.resolve(Json("granted")); });
  dispatcher.add("notification.notify", [&services](const Json& args, Responder responder) {
    services.notifier.notify(required<std::string>(args, "title"), optional<std::string>(args, "body", ""),
                             answer<core::Unit>(responder, unit));
  });
  // Nothing is ever scheduled or kept, so the lists are empty and removals do nothing.
  for (const char* op : {"notification.pending", "notification.active", "notification.listChannels"}) {
    dispatcher.add(op, [](const Json&, Responder r) { r.resolve(Json::array()); });
  }
  for (const char* op :
       {"notification.cancel", "notification.cancelAll", "notification.removeActive", "notification.createChannel",
        "notification.removeChannel", "notification.registerActionTypes", "notification.registerListener"}) {
    dispatcher.add(op, [](const Json&, Responder r) { r.resolve(); });
  }
}

void bind_updater(Dispatcher& dispatcher, Services& services) {
  auto& updater = services.updater;
  // Update handles arrive as unsigned integers under the given argument name.
  const auto handle_of = [](const Json& args, const char* name) { return required<std::uint64_t>(args, name); };
  dispatcher.add("updater.check", [&updater](const Json&, Responder responder) {
    updater.check(answer<std::optional<updater::Offer>>(responder, [](std::optional<updater::Offer> offer) {
      if (!offer) return Json(nullptr);
      // An empty date or empty notes text is sent as null.
      return Json{{"rid", offer->handle},
                  {"version", offer->version},
                  {"currentVersion", offer->current_version},
                  {"date", offer->date.empty() ? Json(nullptr) : Json(offer->date)},
                  {"body", offer->notes.empty() ? Json(nullptr) : Json(offer->notes)},
                  {"packageManaged", offer->package_managed}};
    }));
  });
  dispatcher.add("updater.download", [&updater, handle_of](const Json& args, Responder responder) {
    // The second argument, passed here as nullptr, is given no callback by this binding.
    updater.download(handle_of(args, "rid"), nullptr,
                     answer<std::uint64_t>(responder, [](std::uint64_t package) { return Json(package); }));
  });
  dispatcher.add("updater.install", [&updater, handle_of](const Json& args, Responder responder) {
    // A missing or zero "bytesRid" means no downloaded package is named, so install receives
    // nullopt.
    const auto package = optional<std::uint64_t>(args, "bytesRid", 0);
    updater.install(handle_of(args, "rid"), package == 0 ? std::nullopt : std::optional(package),
                    answer<core::Unit>(responder, unit));
  });
  dispatcher.add("updater.downloadAndInstall", [&updater, handle_of](const Json& args, Responder responder) {
    updater.download_and_install(handle_of(args, "rid"), nullptr, answer<core::Unit>(responder, unit));
  });
  // Update handles are the only resources the page holds.
  dispatcher.add("resources.close", [&updater, handle_of](const Json& args, Responder responder) {
    updater.close(handle_of(args, "rid"));
    responder.resolve();
  });
}

// Reads several secrets one after the other; the first failure fails the call.
struct ReadMany : std::enable_shared_from_this<ReadMany> {
  // Holds the store, the keys in order, the responder and the secrets found so far.
  ReadMany(credentials::SecretStore& store, std::vector<std::string> wanted, Responder answer)
      : secrets(store), keys(std::move(wanted)), responder(std::move(answer)) {}

  // Reads one key per call and continues from that read's callback, so the reads run strictly in
  // order. The self copy keeps the batch alive while a read is pending, which requires the object
  // to be owned by a shared_ptr first. A missing secret is left out of the answer instead of
  // appearing as null.
  void step() {
    if (next == keys.size()) return responder.resolve(found);
    // The key is copied before the read because the callback also needs it to store the value.
    const std::string key = keys[next++];
    secrets.read(key, [self = shared_from_this(), key](core::Result<std::optional<std::string>> result) {
      if (!result.ok()) return self->responder.reject(result.error());
      if (result.value()) self->found[key] = *result.value();
      self->step();
    });
  }

  credentials::SecretStore& secrets;
  std::vector<std::string> keys;
  Responder responder;
  std::size_t next = 0;
  Json found = Json::object();
};

void bind_credentials(Dispatcher& dispatcher, Services& services) {
  auto& secrets = services.secrets;
  dispatcher.add("credentials.save", [&secrets](const Json& args, Responder responder) {
    secrets.save(key_argument(args), required<std::string>(args, "secret"), answer<core::Unit>(responder, unit));
  });
  dispatcher.add("credentials.read", [&secrets](const Json& args, Responder responder) {
    secrets.read(key_argument(args),
                 answer<std::optional<std::string>>(responder, [](std::optional<std::string> secret) {
                   return secret ? Json(*secret) : Json(nullptr);
                 }));
  });
  dispatcher.add("credentials.delete", [&secrets](const Json& args, Responder responder) {
    secrets.remove(key_argument(args), answer<core::Unit>(responder, unit));
  });
  dispatcher.add("credentials.readMany", [&secrets](const Json& args, Responder responder) {
    auto keys = required<std::vector<std::string>>(args, "keys");
    // Checks every key before any read starts, so one bad key throws and nothing is read.
    for (const auto& key : keys) key_argument(Json{{"key", key}});
    auto batch = std::make_shared<ReadMany>(secrets, std::move(keys), std::move(responder));
    // After this handler returns, the batch stays alive only through the self copies held by
    // pending callbacks.
    batch->step();
  });
}

void bind_window(Dispatcher& dispatcher, Services& services) {
  auto& window = services.window;
  dispatcher.add("window.setFullscreen", [&window](const Json& args, Responder responder) {
    window.set_fullscreen(required<bool>(args, "fullscreen"));
    responder.resolve();
  });
  // Table of flag operations: each name is paired with a pointer to the member of window::Flags it
  // reports.
  const std::pair<const char*, bool window::Flags::*> flags[] = {
      {"window.isFullscreen", &window::Flags::fullscreen},     {"window.isMaximized", &window::Flags::maximized},
      {"window.isMinimized", &window::Flags::minimized},       {"window.isFocused", &window::Flags::focused},
      {"window.isDecorated", &window::Flags::decorated},       {"window.isResizable", &window::Flags::resizable},
      {"window.isVisible", &window::Flags::visible},           {"window.isClosable", &window::Flags::closable},
      {"window.isMaximizable", &window::Flags::maximizable},   {"window.isMinimizable", &window::Flags::minimizable},
      {"window.isAlwaysOnTop", &window::Flags::always_on_top}, {"window.isEnabled", &window::Flags::enabled},
  };
  for (const auto& [op, flag] : flags) {
    // flag = flag copies the member pointer into the closure, because structured bindings cannot
    // be captured directly before C++20. window.flags() is read again on each call.
    dispatcher.add(op, [&window, flag = flag](const Json&, Responder r) { r.resolve(Json(window.flags().*flag)); });
  }
  // Registers a read-only operation that resolves with whatever `read` returns at call time.
  const auto query = [&](const char* op, std::function<Json()> read) {
    dispatcher.add(op, [read = std::move(read)](const Json&, Responder r) { r.resolve(read()); });
  };
  query("window.innerSize", [&window] { return to_json(window.inner_size()); });
  query("window.outerSize", [&window] { return to_json(window.outer_size()); });
  query("window.innerPosition", [&window] { return to_json(window.inner_position()); });
  query("window.outerPosition", [&window] { return to_json(window.outer_position()); });
  query("window.scaleFactor", [&window] { return Json(window.scale_factor()); });
  query("window.currentMonitor", [&window] { return to_json(window.current_monitor()); });
  query("window.primaryMonitor", [&window] { return to_json(window.primary_monitor()); });
  query("window.availableMonitors", [&window] {
    Json list = Json::array();
    for (const auto& monitor : window.monitors()) list.push_back(to_json(monitor));
    return list;
  });
  query("window.cursorPosition", [&window] { return to_json(window.cursor_position()); });
  query("window.title", [&window] { return Json(window.title()); });
  query("window.theme", [&window] {
    const auto theme = window.theme();
    return theme ? Json(*theme) : Json(nullptr);
  });
  query("webview.size", [&window] { return to_json(window.web_view_size()); });
  query("webview.position", [&window] { return to_json(window.web_view_position()); });
  query("app.name", [&services] { return Json(services.app.name); });
  query("app.version", [&services] { return Json(services.app.version); });
  query("app.identifier", [&services] { return Json(services.app.identifier); });
}

}  // namespace

// Appends one flag byte: 0 for data and 1 for the end. An end chunk drops its bytes, so three data
// bytes become four bytes ending in 0, while an end chunk is the single byte 1.
Bytes encode_chunk(http::Chunk chunk) {
  Bytes bytes = std::move(chunk.bytes);
  if (chunk.end) bytes.clear();
  bytes.push_back(chunk.end ? 1 : 0);
  return bytes;
}

void bind_services(Dispatcher& dispatcher, Services& services) {
  bind_dialogs(dispatcher, services);
  // The file operations get only the path grants, not the other services.
  bind_files(dispatcher, services.grants);
  bind_http(dispatcher, services);
  bind_guide(dispatcher, services);
  bind_notifications(dispatcher, services);
  bind_updater(dispatcher, services);
  dispatcher.add("process.restart", [&services](const Json&, Responder responder) {
    // The responder is settled before the restart is requested, so the page receives its answer
    // first.
    responder.resolve();
    services.process.request_restart();
  });
  bind_credentials(dispatcher, services);
  bind_window(dispatcher, services);
}

}  // namespace velomir::bridge
