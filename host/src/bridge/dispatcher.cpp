/*
 * Runs a call through parsing, the permission check and the handler lookup, in that order. The
 * handler gets a Responder whose shared State allows a single reply. Exceptions thrown by a
 * handler become rejections, and a State destroyed unanswered sends a failure itself.
 */
#include "bridge/dispatcher.hpp"

namespace velomir::bridge {

struct Responder::State {
  State(std::string name, Reply answer) : op(std::move(name)), reply(std::move(answer)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::string op;
  Reply reply;
  bool answered = false;

  // Runs when the last Responder copy is gone. If nothing resolved or rejected by then, the page
  // still gets a failure naming the op.
  ~State() {
    if (!answered && reply) reply(Outcome::failure("Internal error: " + op + " gave no answer"));
  }
};

Responder::Responder(std::string op, Reply reply) : state_(std::make_shared<State>(std::move(op), std::move(reply))) {}

void Responder::resolve(Payload value) {
  // Later answers are ignored, so a handler that resolves and then throws still sends only its
  // first outcome.
  if (state_->answered) return;
  state_->answered = true;
  state_->reply(Outcome::success(std::move(value)));
}

void Responder::reject(std::string error) {
  if (state_->answered) return;
  state_->answered = true;
  state_->reply(Outcome::failure(std::move(error)));
}

// A second add for the same name replaces the earlier handler.
void Dispatcher::add(std::string op, Handler handler) { handlers_[std::move(op)] = std::move(handler); }

void Dispatcher::dispatch(const Caller& caller, std::string_view message, Reply reply) {
  auto call = parse_call(message);
  if (!call.ok()) {
    reply(Outcome::failure(call.error()));
    return;
  }
  dispatch(caller, std::move(call).value(), std::move(reply));
}

void Dispatcher::dispatch(const Caller& caller, Call call, Reply reply) {
  // Permission comes before lookup, so an op missing from the grant list is refused as not
  // permitted. "Unknown operation" is reached only for a granted op that no handler was added for.
  if (auto refusal = permissions_.refusal(caller, call.op, call.args)) {
    reply(Outcome::failure(*refusal));
    return;
  }
  const auto handler = handlers_.find(call.op);
  if (handler == handlers_.end()) {
    reply(Outcome::failure("Unknown operation: " + call.op + " is not available in this build"));
    return;
  }
  // The handler gets a copy. If it keeps none and returns without answering, this local copy is
  // the last one, and its end when dispatch returns sends the internal-error reply.
  Responder responder(call.op, std::move(reply));
  try {
    handler->second(call.args, responder);
  } catch (const ArgumentError& error) {
    responder.reject("Invalid arguments for " + call.op + ": " + error.what());
  } catch (const Json::exception& error) {
    responder.reject("Invalid arguments for " + call.op + ": " + error.what());
  } catch (const std::exception& error) {
    responder.reject(call.op + " failed: " + error.what());
  }
}

Bytes byte_list(const Json& value, const char* name) {
  if (!value.is_array()) throw ArgumentError(std::string("argument \"") + name + "\" must be a list of bytes");
  Bytes bytes;
  bytes.reserve(value.size());
  // For example, [0, 255] gives two bytes, while 256, -1 or 1.5 throws ArgumentError naming the
  // argument.
  for (const auto& item : value) bytes.push_back(exact_integer<std::uint8_t>(item, name));
  return bytes;
}

}  // namespace velomir::bridge
