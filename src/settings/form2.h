#pragma once
// The configuration dialog's logic, free of any GUI toolkit: what its controls show, the texts in the
// current language, the three "Default settings" buttons, the checks and the order in which OK saves.
// A view (Qt, or the headless listing) binds its widgets to `controls()`, calls the event handlers
// and shows `texts()` afterwards.
#include <string>

#include "platform/configuration_form.h"

namespace tessary {

class Services;

inline constexpr const char* kDefaultApplicationWait = "7";

class TForm2 : public ConfigurationForm {
 public:
  // `version` is the program's version text, shown in the caption.
  TForm2(Services& services, std::string version) : services_(services), version_(std::move(version)) {}
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  // Shows the stored settings, or the factory state while the user's settings are not initialised.
  void FormCreate();
  void UpdateTexts();

  Form2Controls& controls() override { return controls_; }
  const Form2Texts& texts() const override { return texts_; }
  void Button1Click() override;
  void Button2Click() override;
  void Button3Click() override;
  void Button4Click() override;
  void Button5Click() override;
  void CheckBox1Click() override;
  void LanguageChange() override;
  void FormClose() override;
  bool closed() const override { return closed_; }
  std::vector<std::pair<std::string, std::string>> Listing() override;

 private:
  bool LogFolderExists(const std::string& path);

  Services& services_;
  std::string version_;
  Form2Controls controls_;
  Form2Texts texts_;
  bool closed_ = false;
};

// The no-proxy list as the memo shows it (one host a line) and as it is stored (";" between hosts,
// no blanks).
std::string NoProxyToLines(const std::string& stored);
std::string NoProxyFromLines(const std::string& lines);

}  // namespace tessary
