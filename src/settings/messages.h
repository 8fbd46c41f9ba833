#pragma once
// The agent's fatal messages, numbered as users and administrators quote them.
#include <string>

namespace tessary {

class Lang;

// The text of numbered message 1..13 in the current language. `application` fills message 7.
std::string NumberedMessage(Lang& lang, int number, const std::string& application = {});

// A file another program holds open.
std::string FileInUseMessage(Lang& lang);
// A server whose TLS certificate or host name could not be verified; `reason` is the TLS error.
std::string UntrustedServerMessage(Lang& lang, const std::string& server, const std::string& reason);
// Shown in both languages as is.
inline constexpr const char* kFileIoError = "File I/O error";
inline constexpr const char* kMd5Error = "Fout tijdens berekening md5";

}  // namespace tessary
