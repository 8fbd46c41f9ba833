// Builds without libsecret keep every setting in the settings file.
#include "platform/keyring.h"

namespace tessary {

std::unique_ptr<Keyring> MakeDesktopKeyring(const Env&, const std::string&) {
  return nullptr;
}

}  // namespace tessary
