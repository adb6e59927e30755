// System notifications. Registered and permitted for the page, which never
// calls them: the interface shows its own notices inside the window.
#pragma once

#include <string>

#include "services/core/result.hpp"

namespace velomir::notifications {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body, core::Callback<core::Unit> done) = 0;
};

}  // namespace velomir::notifications
