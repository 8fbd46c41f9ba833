// Builds without X11: there are no windows to look at.
#include "platform/window_titles.h"

namespace tessary {
namespace {

class NoWindows : public WindowTitleSource {
 public:
  bool Read(std::vector<std::string>& titles) override {
    titles.clear();
    return true;
  }
};

}  // namespace

std::unique_ptr<WindowTitleSource> MakeWindowTitleSource(const std::string&) {
  return std::make_unique<NoWindows>();
}

bool XDisplayAnswers(const std::string&) {
  return true;
}

}  // namespace tessary
