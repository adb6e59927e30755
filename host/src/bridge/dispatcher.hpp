// Routes bridge calls to the operations registered by the services, after the
// permission check. Every call is answered exactly once, refusals included.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/message.hpp"
#include "bridge/permissions.hpp"

namespace velomir::bridge {

using Reply = std::function<void(Outcome)>;

// The one-shot answer to a call. Copies share the answer; if the last copy
// goes away unanswered, the page is told so instead of waiting forever.
class Responder {
 public:
  Responder(std::string op, Reply reply);
  void resolve(Payload value = Json());
  void reject(std::string error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A handler may throw ArgumentError (or a JSON type error) for bad arguments;
// the dispatcher turns that into a refusal.
using Handler = std::function<void(const Json& args, Responder responder)>;

struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Dispatcher {
 public:
  explicit Dispatcher(const PermissionSet& permissions) : permissions_(permissions) {}

  void add(std::string op, Handler handler);
  void dispatch(const Caller& caller, std::string_view message, Reply reply);
  void dispatch(const Caller& caller, Call call, Reply reply);

 private:
  const PermissionSet& permissions_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Argument readers for handlers; they throw ArgumentError with a plain text.
template <typename T>
T required(const Json& args, const char* name) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) throw ArgumentError(std::string("missing argument \"") + name + "\"");
  try {
    return found->get<T>();
  } catch (const Json::exception&) {
    throw ArgumentError(std::string("argument \"") + name + "\" has the wrong type");
  }
}

template <typename T>
T optional(const Json& args, const char* name, T fallback) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return fallback;
  return required<T>(args, name);
}

}  // namespace velomir::bridge
