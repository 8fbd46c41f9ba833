// Window titles from an X server through XCB: the children of each screen's root window and, for
// window managers that put each application window inside a frame of their own, the children of
// those frames. Works with or without a window manager. XCB reports protocol errors and a lost
// connection as values, so a window that vanishes mid-query or a display that goes away never ends
// the agent.
#include "platform/window_titles.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tessary {
namespace {

// A title longer than this is cut; matching looks at the first 99 characters only.
constexpr uint32_t kTitleWords = 32;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class X11Windows : public WindowTitleSource {
 public:
  explicit X11Windows(std::string display) : display_(std::move(display)) {}
  ~X11Windows() override {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }

  bool Read(std::vector<std::string>& titles) override {
    titles.clear();
    if (display_.empty()) return true;
    if (!Connect()) return false;
    std::vector<xcb_window_t> windows;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem > 0; xcb_screen_next(&it)) {
      for (xcb_window_t top : Children(it.data->root)) {
        windows.push_back(top);
        for (xcb_window_t client : Children(top)) windows.push_back(client);
      }
    }
    // Ask for every title at once, then collect the answers: one round trip for the whole list.
    std::vector<xcb_get_property_cookie_t> net_names, names;
    for (xcb_window_t w : windows) {
      net_names.push_back(
          xcb_get_property(connection_, 0, w, net_wm_name_, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords));
      names.push_back(
          xcb_get_property(connection_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords));
    }
    for (size_t i = 0; i < windows.size(); ++i) {
      std::string net_name = Text(net_names[i]);
      std::string name = Text(names[i]);
      const std::string& title = net_name.empty() ? name : net_name;
      if (!title.empty()) titles.push_back(title);
    }
    if (xcb_connection_has_error(connection_) != 0) {
      // The display went away: start over with a new connection next time.
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return false;
    }
    return true;
  }

 private:
  bool Connect() {
    if (connection_ != nullptr) return true;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
      xcb_disconnect(c);
      return false;
    }
    connection_ = c;
    net_wm_name_ = Atom("_NET_WM_NAME");
    return true;
  }

  xcb_atom_t Atom(const char* name) {
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::vector<xcb_window_t> Children(xcb_window_t parent) {
    Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr), &std::free);
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
  }

  std::string Text(xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }

  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
};

}  // namespace

std::unique_ptr<WindowTitleSource> MakeWindowTitleSource(const std::string& display) {
  return std::make_unique<X11Windows>(display);
}

bool XDisplayAnswers(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return answers;
}

}  // namespace tessary
