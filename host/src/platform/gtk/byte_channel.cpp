/*
 * Serves the bridge's byte calls from a libsoup server listening on an IPv4 loopback port. start
 * registers one handler under the byte-call prefix and builds the base URL from the chosen port
 * and the calls' token. Each request is turned into a ByteRequest, paused, and handed to
 * ByteCalls::serve, whose callback writes the answer and resumes the message. A shared Pending
 * record, cleared by the message's disconnected signal, keeps a late answer from being written to
 * a client that has already gone.
 */
#include "platform/gtk/byte_channel.hpp"

#include <memory>

namespace velomir::platform::gtk {
namespace {

// Fills in status, headers and body of a paused server message. The body vector is moved to the
// heap and handed to GBytes without a copy, and the free function deletes it once libsoup releases
// the bytes.
void answer(SoupServerMessage* message, bridge::ByteAnswer reply) {
  soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  if (!reply.allow_origin.empty()) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", reply.allow_origin.c_str());
  }
  // Every answer is marked no-store, so no byte-call response is reused from a cache.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_set_content_type(headers, reply.content_type.c_str(), nullptr);
  auto* owned = new bridge::Bytes(std::move(reply.body));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<bridge::Bytes*>(data); }, owned);
  soup_message_body_append_bytes(soup_server_message_get_response_body(message), body);
  // The response body now holds its own reference to the bytes, so this one is dropped at once.
  g_bytes_unref(body);
}

// Whether the message can still be answered: the client may have gone.
struct Pending {
  // Referenced in handle and released by the answer callback, whether or not the client is still
  // there.
  SoupServerMessage* message;
  // Starts true and is set false only by the disconnected handler connected in handle.
  bool connected = true;
};

}  // namespace

// Also runs after a failed start: server_ is set before listening, so a server that never listened
// is still disconnected and released here.
LoopbackByteChannel::~LoopbackByteChannel() {
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

bool LoopbackByteChannel::start(bridge::ByteCalls& calls, std::string& why) {
  calls_ = &calls;
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "Velomir", nullptr));
  const std::string prefix(bridge::kByteCallPrefix);
  soup_server_add_handler(server_, prefix.c_str(), &LoopbackByteChannel::on_request, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_);
  // The port is read from the first listening URI; with no URI it stays -1 and start fails.
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) {
    why = "no loopback port";
    return false;
  }
  base_url_ = "http://127.0.0.1:" + std::to_string(port) + prefix + calls.token() + "/";
  return true;
}

// Called by libsoup on the main thread for each request under the prefix.
void LoopbackByteChannel::on_request(SoupServer* /*server*/, SoupServerMessage* message, const char* path,
                                     GHashTable* /*query*/, gpointer self) {
  // No exception may cross into libsoup's C callback; one from handle is answered as a 500
  // carrying the exception text.
  try {
    static_cast<LoopbackByteChannel*>(self)->handle(message, path);
  } catch (const std::exception& error) {
    const std::string text = error.what();
    answer(message, {500, "text/plain; charset=utf-8", bridge::Bytes(text.begin(), text.end()), {}});
  }
}

void LoopbackByteChannel::handle(SoupServerMessage* message, const char* path) {
  // A missing Origin or query becomes an empty string, and the path handed on drops the prefix, so
  // for the page's own URLs it begins with the token.
  const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
  const char* query = g_uri_get_query(soup_server_message_get_uri(message));
  bridge::ByteRequest request{soup_server_message_get_method(message),
                              std::string_view(path).substr(bridge::kByteCallPrefix.size()),
                              query != nullptr ? query : "", origin != nullptr ? origin : ""};

  // The extra reference and the pause keep the message open after this handler returns, since the
  // answer may come later.
  auto pending = std::make_shared<Pending>(Pending{message});
  g_object_ref(message);
  soup_server_message_pause(message);
  // The signal's data is a heap copy of the shared pointer, deleted with the closure, so Pending
  // lives as long as either the signal or the answer callback still needs it.
  g_signal_connect_data(
      message, "disconnected", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
        (*static_cast<std::shared_ptr<Pending>*>(data))->connected = false;
      }),
      new std::shared_ptr<Pending>(pending),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); },
      static_cast<GConnectFlags>(0));

  // If the client has gone the answer is dropped, but the reference taken above is still released.
  calls_->serve(request, [pending](bridge::ByteAnswer reply) {
    if (pending->connected) {
      answer(pending->message, std::move(reply));
      soup_server_message_unpause(pending->message);
    }
    g_object_unref(pending->message);
  });
}

}  // namespace velomir::platform::gtk
