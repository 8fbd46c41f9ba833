#pragma once
#include <string>

namespace tessary {

// The program's version, "major.minor.release.build".
std::string VersionText();

}  // namespace tessary
