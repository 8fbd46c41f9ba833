#pragma once
// The Dutch/English choice. Fixed at the first text asked for; only the configuration dialog changes
// it afterwards.
#include <string>

namespace tessary {

class Settings;

class Lang {
 public:
  explicit Lang(Settings& settings) : settings_(settings) {}
  const std::string& LangText(const std::string& dutch, const std::string& english);
  // "nl" or "uk"; reads the setting on first use.
  const std::string& Current();
  void SetCurrent(const std::string& code) { current_ = code; }

 private:
  Settings& settings_;
  std::string current_;
};

}  // namespace tessary
