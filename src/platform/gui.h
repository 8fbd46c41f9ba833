#pragma once
// The graphical user interface of this build, chosen in CMake: the Qt adapter, or none.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui.h"

namespace tessary {

// The graphical Ui, or nothing when this build has none. `language` gives the current language
// ("nl" or "uk") for the texts the adapter adds itself (buttons, the tray menu). `argc` must outlive
// the Ui.
std::unique_ptr<Ui> MakeGraphicalUi(int& argc, char** argv, std::function<std::string()> language);

}  // namespace tessary
