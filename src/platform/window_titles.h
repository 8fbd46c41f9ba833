#pragma once
// The desktop adapter's source of window titles: X11 when the build has it, otherwise none.
#include <memory>
#include <string>
#include <vector>

namespace tessary {

class WindowTitleSource {
 public:
  virtual ~WindowTitleSource() = default;
  // False when the list could not be read this time.
  virtual bool Read(std::vector<std::string>& titles) = 0;
};

// The windows of the X display `display` ("" = none: no windows).
std::unique_ptr<WindowTitleSource> MakeWindowTitleSource(const std::string& display);

// Whether the X display `display` accepts a connection now. Builds without X11 cannot tell and say
// yes. A toolkit that cannot reach its display ends the process, so ask before starting one.
bool XDisplayAnswers(const std::string& display);

}  // namespace tessary
