// The freedesktop.org desktop through GIO, which knows the desktop-entry and shared-MIME rules
// (XDG folders, mimeapps.list in its desktop-specific and general forms, MIME subclasses): the
// agent only asks it which application a document belongs to and starts that program itself, so
// that it can wait for it.
#include "platform/desktop.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <map>

#include "platform/env.h"
#include "platform/window_titles.h"

namespace tessary {
namespace {

// GLib's allocations, freed with the value that holds them.
struct GFreeText {
  void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeText>;
struct GUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
using GAppInfoPtr = std::unique_ptr<GAppInfo, GUnref>;

// The first bytes of the document, so that a type can be told by its content when its name says
// nothing.
std::string Head(const std::string& path) {
  std::string head(4096, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

// One argument of an Exec line with its field codes filled in. The document is put in as it is:
// it never passes through the quoting rules.
std::string ExpandFieldCodes(const std::string& token, const std::string& path, const std::string& name,
                             const std::string& entry_file) {
  std::string out;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '%' || i + 1 == token.size()) {
      out += token[i];
      continue;
    }
    switch (token[++i]) {
      case '%':
        out += '%';
        break;
      case 'f':
      case 'F':
      case 'u':
      case 'U':
        out += path;
        break;
      case 'c':
        out += name;
        break;
      case 'k':
        out += entry_file;
        break;
      default:
        break;  // %i stands alone (below); the deprecated codes are dropped
    }
  }
  return out;
}

class Freedesktop : public Desktop {
 public:
  explicit Freedesktop(std::unique_ptr<WindowTitleSource> windows) : windows_(std::move(windows)) {}

  bool WindowTitles(std::vector<std::string>& titles) override { return windows_->Read(titles); }

  std::vector<std::string> ApplicationCommands() override {
    // GIO hands the entries out in no fixed order; the entry's id gives one.
    std::map<std::string, std::vector<std::string>> by_id;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
      auto* info = static_cast<GAppInfo*>(item->data);
      if (G_IS_DESKTOP_APP_INFO(info)) {
        auto* desktop = G_DESKTOP_APP_INFO(info);
        const char* id = g_app_info_get_id(info);
        auto& commands = by_id[id != nullptr ? id : ""];
        for (const char* key : {"Exec", "TryExec"}) {
          GText value(g_desktop_app_info_get_string(desktop, key));
          if (value) commands.push_back(value.get());
        }
      }
    }
    g_list_free_full(all, g_object_unref);
    std::vector<std::string> commands;
    for (auto& [id, texts] : by_id) commands.insert(commands.end(), texts.begin(), texts.end());
    return commands;
  }

  std::vector<std::string> ProgramFolders() override {
    return {"/opt", "/usr/local", "/usr/lib", "/usr/bin", "/"};
  }

  std::string MimeTypeOf(const std::string& file_name) override {
    gboolean uncertain = FALSE;
    GText type(g_content_type_guess(file_name.c_str(), nullptr, 0, &uncertain));
    GText mime(type && !uncertain ? g_content_type_get_mime_type(type.get()) : nullptr);
    return mime ? mime.get() : "application/octet-stream";
  }

  std::vector<std::string> DefaultApplicationCommand(const std::string& path) override {
    const std::string head = Head(path);
    GText type(g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(),
                                    nullptr));
    if (!type) return {};
    GAppInfoPtr info(g_app_info_get_default_for_type(type.get(), FALSE));
    if (!info || !G_IS_DESKTOP_APP_INFO(info.get())) return {};
    auto* desktop = G_DESKTOP_APP_INFO(info.get());
    GText exec(g_desktop_app_info_get_string(desktop, "Exec"));
    if (!exec) return {};
    int argc = 0;
    char** argv = nullptr;
    if (!g_shell_parse_argv(exec.get(), &argc, &argv, nullptr)) return {};
    const char* file = g_desktop_app_info_get_filename(desktop);
    const std::string entry_file = file != nullptr ? file : "";
    const char* name = g_app_info_get_name(info.get());
    GText icon(g_desktop_app_info_get_string(desktop, "Icon"));

    std::vector<std::string> command;
    for (int i = 0; i < argc; ++i) {
      const std::string token = argv[i];
      if (token == "%i") {
        if (icon && *icon != '\0') command.insert(command.end(), {"--icon", icon.get()});
        continue;
      }
      std::string arg = ExpandFieldCodes(token, path, name != nullptr ? name : "", entry_file);
      // A code that stood alone and expanded to nothing is no argument at all.
      if (!arg.empty() || token.empty()) command.push_back(std::move(arg));
    }
    g_strfreev(argv);
    return command;
  }

 private:
  std::unique_ptr<WindowTitleSource> windows_;
};

}  // namespace

std::unique_ptr<Desktop> MakeFreedesktop(const Env& env) {
  return std::make_unique<Freedesktop>(MakeWindowTitleSource(env.Get("DISPLAY").value_or("")));
}

}  // namespace tessary
