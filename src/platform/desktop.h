#pragma once
// What the user's desktop knows: the windows on screen, the installed applications, where programs
// live, and which application opens a document by default.
#include <memory>
#include <string>
#include <vector>

namespace tessary {

class Env;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Titles of the top-level windows, visible or not (under a reparenting window manager also those
  // of the client windows inside its frames). Titles are bytes as the applications set them. No
  // display means no windows. False when the list could not be read this time.
  virtual bool WindowTitles(std::vector<std::string>& titles) = 0;

  // The command texts of the installed applications (each desktop entry's Exec and TryExec), in
  // the order in which the desktop ranks its entries.
  virtual std::vector<std::string> ApplicationCommands() = 0;

  // The folders that hold programs, searched in this order when nothing else knows an application.
  virtual std::vector<std::string> ProgramFolders() = 0;

  // The program and arguments that open `path` in the default application of its type, with the
  // path as one argument of its own; empty when no application is set up for the type.
  virtual std::vector<std::string> DefaultApplicationCommand(const std::string& path) = 0;

  // The MIME type registered for files named like `file_name`, told by its extension alone;
  // "application/octet-stream" when none is registered.
  virtual std::string MimeTypeOf(const std::string& file_name) = 0;
};

// The freedesktop.org desktop: desktop entries and MIME defaults of the XDG folders, X11 windows on
// the display that `env` names.
std::unique_ptr<Desktop> MakeFreedesktop(const Env& env);

}  // namespace tessary
