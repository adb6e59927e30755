// The operating system's protected store for secret texts, filed under a key.
// The platform layer implements it. Callbacks run on the main thread; a store
// that cannot be reached fails every call with a text saying so. Secrets are
// never logged and never written anywhere else.
#pragma once

#include <optional>
#include <string>

#include "services/core/result.hpp"

namespace velomir::credentials {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual void save(const std::string& key, const std::string& secret, core::Callback<core::Unit> done) = 0;
  virtual void read(const std::string& key, core::Callback<std::optional<std::string>> done) = 0;
  virtual void remove(const std::string& key, core::Callback<core::Unit> done) = 0;
};

}  // namespace velomir::credentials
