#pragma once
// A settings hive: named text values grouped under key paths such as "Software\Tessary\Settings".
// The user hive and the machine hive are two instances of this port.
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

class Hive {
 public:
  virtual ~Hive() = default;
  // The value, or nothing when the key or the value is missing (or the store cannot be read).
  virtual std::optional<std::string> Read(std::string_view key, std::string_view name) = 0;
  // Creates the key when missing. False when the store could not be written.
  virtual bool Write(std::string_view key, std::string_view name, std::string_view value) = 0;
};

}  // namespace tessary
