// A value or a user-facing error text. Services report failures this way and
// never throw across a callback boundary.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace velomir::core {

struct Error {
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<T>(state_); }
  [[nodiscard]] T&& value() && { return std::get<T>(std::move(state_)); }
  [[nodiscard]] const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

struct Unit {};

// Completion callbacks of asynchronous service operations. They always run on
// the main thread, exactly once.
template <typename T>
using Callback = std::function<void(Result<T>)>;

}  // namespace velomir::core
