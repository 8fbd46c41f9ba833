// A stand-in for a document application (and for AMView), started by the agent in the tests. What it
// does comes from TESSARY_FAKE_APP_PLAN, steps separated by ";", done in order; the document is its
// last argument:
//   record=FILE      append "arg:", "cwd:" and "pid:" lines to FILE
//   lock             hold the document with a write lock (an editor that keeps it open)
//   edit=TEXT        append TEXT to the document
//   edit-beside=N:T  append T to the file N in the document's folder (another file of a folder)
//   lockfile         create ".~lock.NAME#" beside the document; unlockfile removes it
//   window=TITLE     open an X11 window with that title (%XX escapes for any byte); closewindow
//   sleep=MS         wait (the user at work)
//   fork             the started process ends, a copy goes on with the rest (a launcher)
//   signal-parent    send SIGUSR1 to the agent ("Done editing")
//   kill-parent      kill the agent outright (a crash or a power cut while the user works)
//   dde-listen=NAME  listen on the DDE socket of service NAME
//   dde-accept=N     take N conversations there and record "dde:" lines
//   exit=CODE        end with that status
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string document;
std::string record_file;
int lock_fd = -1;
xcb_connection_t* x = nullptr;
xcb_window_t window = 0;

void Record(const std::string& line) {
  if (record_file.empty()) return;
  std::ofstream(record_file, std::ios::app) << line << "\n";
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string LockFile() {
  const size_t slash = document.rfind('/');
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  return document.substr(0, cut) + ".~lock." + document.substr(cut) + "#";
}

void OpenWindow(const std::string& title) {
  x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) std::exit(3);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  window = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  auto atom = [](const char* name) {
    auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  };
  const auto length = static_cast<uint32_t>(title.size());
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, length,
                      title.data());
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length,
                      title.data());
  xcb_map_window(x, window);
  // Round trip: the window exists on the server before the next step.
  std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  Record("window:open");
}

int dde_listener = -1;
std::string dde_path;

void ListenDde(const std::string& service) {
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tessary-dde";
  ::mkdir(folder.c_str(), 0700);
  dde_path = folder + "/" + service;
  ::unlink(dde_path.c_str());
  dde_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, dde_path.c_str(), sizeof address.sun_path - 1);
  if (::bind(dde_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(dde_listener, 4) != 0) {
    std::exit(4);
  }
}

void AcceptDde(int count) {
  for (int i = 0; i < count; ++i) {
    pollfd p{dde_listener, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) std::exit(5);  // never hang a test
    const int c = ::accept(dde_listener, nullptr, nullptr);
    std::string line;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(c, buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(n));
    ::close(c);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    Record("dde:" + line);
  }
  ::close(dde_listener);
  ::unlink(dde_path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) document = argv[argc - 1];
  const char* plan_text = std::getenv("TESSARY_FAKE_APP_PLAN");
  std::vector<std::string> steps;
  std::string step;
  for (const char* p = plan_text != nullptr ? plan_text : "";; ++p) {
    if (*p == ';' || *p == '\0') {
      if (!step.empty()) steps.push_back(step);
      step.clear();
      if (*p == '\0') break;
    } else {
      step += *p;
    }
  }
  for (const std::string& s : steps) {
    const size_t eq = s.find('=');
    const std::string verb = s.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : s.substr(eq + 1);
    if (verb == "record") {
      record_file = arg;
      for (int i = 0; i < argc; ++i) Record("arg:" + std::string(argv[i]));
      char cwd[4096];
      Record("cwd:" + std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?"));
      Record("pid:" + std::to_string(getpid()));
      const char* handed = std::getenv("TESSARY_HANDED_OVER");
      if (handed != nullptr) Record("env:TESSARY_HANDED_OVER=" + std::string(handed));
      // Every open file the agent could have passed on would show up here.
      for (int fd = 3; fd < 64; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) Record("fd:" + std::to_string(fd));
      }
    } else if (verb == "lock") {
      lock_fd = ::open(document.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      Record(lock_fd >= 0 && fcntl(lock_fd, F_OFD_SETLK, &lock) == 0 ? "lock:held" : "lock:refused");
    } else if (verb == "edit") {
      std::ofstream(document, std::ios::app) << arg;
      Record("edit:" + std::string(std::ifstream(document) ? "done" : "failed"));
    } else if (verb == "edit-beside") {
      const size_t colon = arg.find(':');
      const size_t slash = document.rfind('/');
      const std::string folder = slash == std::string::npos ? "" : document.substr(0, slash + 1);
      std::ofstream(folder + arg.substr(0, colon), std::ios::app) << arg.substr(colon + 1);
      Record("edit-beside:done");
    } else if (verb == "lockfile") {
      std::ofstream(LockFile()) << "user,host,user,01.01.2026 10:00,file:///;";
      Record("lockfile:created");
    } else if (verb == "unlockfile") {
      ::unlink(LockFile().c_str());
      Record("lockfile:removed");
    } else if (verb == "window") {
      OpenWindow(Unescape(arg));
    } else if (verb == "closewindow") {
      xcb_destroy_window(x, window);
      std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
      Record("window:closed");
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg.c_str())));
    } else if (verb == "fork") {
      if (fork() != 0) return 0;
    } else if (verb == "signal-parent") {
      ::kill(getppid(), SIGUSR1);
    } else if (verb == "kill-parent") {
      ::kill(getppid(), SIGKILL);
    } else if (verb == "dde-listen") {
      ListenDde(arg);
    } else if (verb == "dde-accept") {
      AcceptDde(std::atoi(arg.c_str()));
    } else if (verb == "exit") {
      return std::atoi(arg.c_str());
    }
  }
  Record("end");
  return 0;
}
