/*
 * Saves, reads and deletes string secrets in the Secret Service through libsecret's asynchronous
 * password calls. Each secret is keyed by a single "key" attribute under a schema named at
 * construction. Each call puts its callback in a heap-allocated Pending and passes it as user
 * data. The matching on_ callback takes ownership, turns a GError into readable text, and calls
 * done once with either the result or a core::Error. Schemas are interned in a process-wide list,
 * so the pointer handed to libsecret stays valid.
 */
#include <libsecret/secret.h>

#include <memory>

#include "platform/gtk/gtk_parts.hpp"

namespace velomir::platform::gtk {
namespace {

// libsecret keeps a pointer to the schema for the duration of each call, so
// every store instance owns one for its whole life.
struct Schema {
  // Owns the characters that schema.name points into.
  std::string name;
  // Value-initialised, so the unused attribute slots start zeroed.
  SecretSchema schema{};

  explicit Schema(std::string schema_name) : name(std::move(schema_name)) {
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // An entry with a null name ends libsecret's attribute list, so only "key" is defined.
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
};

// Does a linear search by name, so every store with the same schema name shares one SecretSchema.
// Entries are never removed.
const SecretSchema* schema_for(const std::string& name) {
  static std::vector<std::unique_ptr<Schema>> schemas;
  for (const auto& existing : schemas) {
    if (existing->name == name) return &existing->schema;
  }
  // Each Schema is held through unique_ptr, so growing the vector never moves a Schema. That keeps
  // name.c_str() and the returned pointer valid.
  schemas.push_back(std::make_unique<Schema>(name));
  return &schemas.back()->schema;
}

// The text the page shows; never contains the secret.
std::string describe(const char* action, GError* error) {
  // D-Bus, IO and spawn errors are taken to mean that no keyring service could be reached.
  const bool unreachable =
      error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
  std::string text = unreachable ? std::string(
                                       "No system keyring is available (is a Secret Service such as GNOME "
                                       "Keyring running?): could not ") +
                                       action + " the password"
                                 : std::string("The system keyring could not ") + action + " the password";
  // Example: describe("save", e) with a message of "X", outside those domains, gives "The system
  // keyring could not save the password (X)".
  return text + " (" + error->message + ")";
}

// Boxes the callback so it can travel through libsecret's gpointer user data.
template <typename T>
struct Pending {
  core::Callback<T> done;
};

// Called by libsecret on the main thread.
void on_stored(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  // Takes back ownership of the Pending made in save, so it is deleted after done returns,
  // including on the error path.
  std::unique_ptr<Pending<core::Unit>> pending(static_cast<Pending<core::Unit>*>(data));
  GError* error = nullptr;
  secret_password_store_finish(result, &error);
  if (error != nullptr) {
    auto text = describe("save", error);
    g_error_free(error);
    return pending->done(core::Error{text});
  }
  pending->done(core::Unit{});
}

// Called by libsecret on the main thread.
void on_looked_up(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<std::optional<std::string>>> pending(static_cast<Pending<std::optional<std::string>>*>(data));
  GError* error = nullptr;
  // A null secret without an error means no item matches the key. The result is then an empty
  // optional rather than an error.
  gchar* secret = secret_password_lookup_finish(result, &error);
  if (error != nullptr) {
    auto text = describe("read", error);
    g_error_free(error);
    return pending->done(core::Error{text});
  }
  std::optional<std::string> found;
  if (secret != nullptr) {
    found = std::string(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
  }
  pending->done(std::move(found));
}

// Called by libsecret on the main thread.
void on_cleared(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<core::Unit>> pending(static_cast<Pending<core::Unit>*>(data));
  GError* error = nullptr;
  secret_password_clear_finish(result, &error);  // false without error: there was nothing to delete
  if (error != nullptr) {
    auto text = describe("delete", error);
    g_error_free(error);
    return pending->done(core::Error{text});
  }
  pending->done(core::Unit{});
}

}  // namespace

// Only stores the name. The schema is created or reused on the first save, read or remove.
SecretServiceStore::SecretServiceStore(std::string schema_name) : schema_name_(std::move(schema_name)) {}

void SecretServiceStore::save(const std::string& key, const std::string& secret, core::Callback<core::Unit> done) {
  // The label is what keyring tools display. For example, the key "mail" gives "Velomir provider
  // password (mail)".
  const std::string label = "Velomir provider password (" + key + ")";
  // The attribute list after the callback data is name/value pairs ending in nullptr. Storing with
  // attributes that match an existing item updates that item rather than adding a second one.
  secret_password_store(schema_for(schema_name_), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                        on_stored, new Pending<core::Unit>{std::move(done)}, "key", key.c_str(), nullptr);
}

void SecretServiceStore::read(const std::string& key, core::Callback<std::optional<std::string>> done) {
  // A null collection searches every collection for an item whose "key" matches.
  secret_password_lookup(schema_for(schema_name_), nullptr, on_looked_up,
                         new Pending<std::optional<std::string>>{std::move(done)}, "key", key.c_str(), nullptr);
}

void SecretServiceStore::remove(const std::string& key, core::Callback<core::Unit> done) {
  // Clears the matching items. done receives Unit even when nothing matched.
  secret_password_clear(schema_for(schema_name_), nullptr, on_cleared, new Pending<core::Unit>{std::move(done)}, "key",
                        key.c_str(), nullptr);
}

}  // namespace velomir::platform::gtk
