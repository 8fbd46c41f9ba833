/*
 * Reads environment variables through getenv and asks the user's locale for its number separators
 * without changing the locale the process itself runs in.
 */
#include "platform/env.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/locale.h"

namespace tessary {
namespace {

class ProcessEnv : public Env {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

std::unique_ptr<Env> MakeProcessEnv() {
  return std::make_unique<ProcessEnv>();
}

NumberFormat SystemNumberFormat() {
  NumberFormat format;
  // Ask the user's locale without changing the process's own (the core formats numbers itself).
  locale_t user = newlocale(LC_NUMERIC_MASK, "", nullptr);
  if (user == nullptr) return format;
  locale_t previous = uselocale(user);
  const lconv* conv = localeconv();
  // Only single-byte separators are taken; a longer one leaves the default in place.
  if (conv->decimal_point && std::strlen(conv->decimal_point) == 1) format.decimal = conv->decimal_point[0];
  if (conv->thousands_sep && std::strlen(conv->thousands_sep) == 1) {
    format.thousands = conv->thousands_sep[0];
  } else if (format.decimal == ',') {
    format.thousands = '.';
  }
  // The thread's previous locale comes back before the user locale is freed, since a locale still
  // in use must not be freed.
  uselocale(previous);
  freelocale(user);
  return format;
}

}  // namespace tessary
