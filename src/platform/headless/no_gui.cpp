// A build without a GUI toolkit: every run is headless.
#include "platform/gui.h"

namespace tessary {

std::unique_ptr<Ui> MakeGraphicalUi(int&, char**, std::function<std::string()>) {
  return nullptr;
}

}  // namespace tessary
