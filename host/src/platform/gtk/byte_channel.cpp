#include "platform/gtk/byte_channel.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace velomir::platform::gtk {
namespace {

constexpr const char* kPrefix = "/__bridge/";

std::string random_token() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) throw std::runtime_error("no random bytes for the bridge token");
    filled += static_cast<std::size_t>(got);
  }
  std::string token;
  char hex[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

// Compares without stopping at the first difference.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

void answer(SoupServerMessage* message, guint status, const char* content_type, GBytes* body,
            const std::string& origin) {
  soup_server_message_set_status(message, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  if (!origin.empty()) soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_set_content_type(headers, content_type, nullptr);
  soup_message_body_append_bytes(soup_server_message_get_response_body(message), body);
}

GBytes* text_bytes(const std::string& text) { return g_bytes_new(text.data(), text.size()); }

// Whether the message can still be answered: the client may have gone.
struct Pending {
  SoupServerMessage* message;
  bool connected = true;
};

}  // namespace

LoopbackByteChannel::LoopbackByteChannel(std::string window_label, std::vector<std::string> origins)
    : window_label_(std::move(window_label)), origins_(std::move(origins)), token_(random_token()) {}

LoopbackByteChannel::~LoopbackByteChannel() {
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

bool LoopbackByteChannel::start(bridge::Dispatcher& dispatcher, std::string& why) {
  dispatcher_ = &dispatcher;
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "Velomir", nullptr));
  soup_server_add_handler(server_, kPrefix, &LoopbackByteChannel::on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_);
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) {
    why = "no loopback port";
    return false;
  }
  base_url_ = "http://127.0.0.1:" + std::to_string(port) + kPrefix + token_ + "/";
  return true;
}

// Called by libsoup on the main thread for each request under the prefix.
void LoopbackByteChannel::on_request(SoupServer* /*server*/, SoupServerMessage* message, const char* path,
                                     GHashTable* query, gpointer self) {
  try {
    static_cast<LoopbackByteChannel*>(self)->handle(message, path, query);
  } catch (const std::exception& error) {
    GBytes* body = text_bytes(error.what());
    answer(message, 500, "text/plain; charset=utf-8", body, {});
    g_bytes_unref(body);
  }
}

void LoopbackByteChannel::handle(SoupServerMessage* message, const char* path, GHashTable* query) {
  // /__bridge/<token>/<op>
  const std::string_view rest = std::string_view(path).substr(std::string_view(kPrefix).size());
  const auto slash = rest.find('/');
  const char* origin_header = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
  const std::string origin = origin_header != nullptr ? origin_header : "";
  const bool known_origin = std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
  if (slash == std::string_view::npos || !same_token(rest.substr(0, slash), token_) || !known_origin ||
      std::string_view(soup_server_message_get_method(message)) != "GET" || dispatcher_ == nullptr) {
    GBytes* body = text_bytes("Not found");
    answer(message, 404, "text/plain; charset=utf-8", body, {});
    g_bytes_unref(body);
    return;
  }

  bridge::Call call;
  call.op = std::string(rest.substr(slash + 1));
  const char* arguments = query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "args")) : nullptr;
  call.args = bridge::Json::parse(arguments != nullptr ? arguments : "{}", nullptr, false);
  if (call.args.is_discarded() || !call.args.is_object()) {
    GBytes* body = text_bytes("Malformed bridge call: args must be a JSON object");
    answer(message, 400, "text/plain; charset=utf-8", body, origin);
    g_bytes_unref(body);
    return;
  }

  auto pending = std::make_shared<Pending>(Pending{message});
  g_object_ref(message);
  soup_server_message_pause(message);
  g_signal_connect_data(
      message, "disconnected", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        (*static_cast<std::shared_ptr<Pending>*>(data))->connected = false;
      }),
      new std::shared_ptr<Pending>(pending),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
      static_cast<GConnectFlags>(0));

  dispatcher_->dispatch({window_label_, origin}, std::move(call), [pending, origin](bridge::Outcome outcome) {
    if (pending->connected) {
      if (!outcome.ok) {
        GBytes* body = text_bytes(outcome.error);
        answer(pending->message, 500, "text/plain; charset=utf-8", body, origin);
        g_bytes_unref(body);
      } else if (auto* bytes = std::get_if<bridge::Bytes>(&outcome.value)) {
        auto* owned = new bridge::Bytes(std::move(*bytes));
        GBytes* body = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer data) { delete static_cast<bridge::Bytes*>(data); }, owned);
        answer(pending->message, 200, "application/octet-stream", body, origin);
        g_bytes_unref(body);
      } else {
        GBytes* body = text_bytes(std::get<bridge::Json>(outcome.value).dump());
        answer(pending->message, 200, "application/json", body, origin);
        g_bytes_unref(body);
      }
      soup_server_message_unpause(pending->message);
    }
    g_object_unref(pending->message);
  });
}

}  // namespace velomir::platform::gtk
