#pragma once
// The desktop keyring, where secret settings (the proxy password) are kept instead of the settings
// file whenever one is reachable. Adapter: the Secret Service through libsecret (platform/secret).
#include <memory>
#include <optional>
#include <string>

namespace tessary {

class Env;

class Keyring {
 public:
  virtual ~Keyring() = default;
  // The stored value, or nothing when none is stored or the keyring cannot be reached.
  virtual std::optional<std::string> Lookup(const std::string& name) = 0;
  // False when the keyring cannot be reached or refused the value.
  virtual bool Store(const std::string& name, const std::string& value) = 0;
  // True when nothing is stored under `name` afterwards.
  virtual bool Clear(const std::string& name) = 0;
};

// The Secret Service of the user's session, when the session has a message bus; nothing otherwise
// (or when this build has no keyring support). `settings_file` tells the values of one settings
// file apart from those of another on the same keyring.
std::unique_ptr<Keyring> MakeDesktopKeyring(const Env& env, const std::string& settings_file);

}  // namespace tessary
