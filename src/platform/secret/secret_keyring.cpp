// The desktop keyring through libsecret: the Secret Service of the user's D-Bus session.
#include <libsecret/secret.h>

#include "platform/env.h"
#include "platform/keyring.h"

namespace tessary {
namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.tessary.TransferAgent.Setting",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"settings-file", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"setting", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

class SecretServiceKeyring : public Keyring {
 public:
  explicit SecretServiceKeyring(std::string settings_file) : settings_file_(std::move(settings_file)) {}

  std::optional<std::string> Lookup(const std::string& name) override {
    if (unreachable_) return std::nullopt;
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "settings-file",
                                               settings_file_.c_str(), "setting", name.c_str(), nullptr);
    if (Failed(error) || value == nullptr) return std::nullopt;
    std::string result(value);
    secret_password_free(value);
    return result;
  }

  bool Store(const std::string& name, const std::string& value) override {
    if (unreachable_) return false;
    GError* error = nullptr;
    const std::string label = "Tessary transfer agent: " + name;
    gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "settings-file",
                                                 settings_file_.c_str(), "setting", name.c_str(), nullptr);
    return !Failed(error) && stored;
  }

  bool Clear(const std::string& name) override {
    if (unreachable_) return false;
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "settings-file", settings_file_.c_str(), "setting",
                               name.c_str(), nullptr);
    return !Failed(error);
  }

 private:
  // A keyring that failed once is not asked again in this run: every further call would wait for
  // the same time-out.
  bool Failed(GError* error) {
    if (error == nullptr) return false;
    g_error_free(error);
    unreachable_ = true;
    return true;
  }

  std::string settings_file_;
  bool unreachable_ = false;
};

}  // namespace

std::unique_ptr<Keyring> MakeDesktopKeyring(const Env& env, const std::string& settings_file) {
  // Without a session bus libsecret would try to launch one; a run outside a desktop session keeps
  // its secrets in the settings file instead.
  if (env.Get("DBUS_SESSION_BUS_ADDRESS").value_or("").empty()) return nullptr;
  return std::make_unique<SecretServiceKeyring>(settings_file);
}

}  // namespace tessary
