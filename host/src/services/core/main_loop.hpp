// The main thread's event loop as services see it. post() may be called from
// any thread; the task runs later on the main thread, in posting order.
#pragma once

#include <functional>

namespace velomir::core {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace velomir::core
