#pragma once
// Creating folder paths: the one way every part of the agent (the logs first) creates folders.
#include <string>

namespace tessary {

class Services;

// Creates a folder and its missing parents. A name with a character that file names may not hold
// ends the program with a message (in Dutch in both languages).
void CreateFolderPath(Services& services, const std::string& path);

}  // namespace tessary
