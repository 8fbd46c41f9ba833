/*
 * Caches the language code on first use. A stored Language of "uk" gives English; anything else,
 * unset included, gives "nl".
 */
#include "settings/lang.h"

#include "settings/settings.h"

namespace tessary {

const std::string& Lang::Current() {
  if (current_.empty()) current_ = settings_.ReadSetting("Language") == "uk" ? "uk" : "nl";
  return current_;
}

const std::string& Lang::LangText(const std::string& dutch, const std::string& english) {
  return Current() == "nl" ? dutch : english;
}

}  // namespace tessary
