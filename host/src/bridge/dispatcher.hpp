// Routes bridge calls to the operations registered by the services, after the
// permission check. Every call is answered exactly once, refusals included.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// A whole number that fits T exactly: 1.5 is not 1, and neither -1 nor 300
// becomes a byte.
template <typename T>
T exact_integer(const Json& value, const char* name) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  }
  throw ArgumentError(std::string("argument \"") + name + "\" must be a whole number from " +
                      std::to_string(std::numeric_limits<T>::min()) + " to " +
                      std::to_string(std::numeric_limits<T>::max()));
}

template <typename T>
T required(const Json& args, const char* name) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) throw ArgumentError(std::string("missing argument \"") + name + "\"");
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    return exact_integer<T>(*found, name);
  } else {
    try {
      return found->get<T>();
    } catch (const Json::exception&) {
      throw ArgumentError(std::string("argument \"") + name + "\" has the wrong type");
    }
  }
}

template <typename T>
T optional(const Json& args, const char* name, T fallback) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return fallback;
  return required<T>(args, name);
}

// A list of byte values, each a whole number from 0 to 255.
Bytes byte_list(const Json& value, const char* name);

}  // namespace velomir::bridge
