#pragma once
// Conversations with viewers that take commands from other programs (AMView): a service, a topic
// and a macro text to run under that topic.
#include <memory>
#include <string>
#include <system_error>

namespace tessary {

class Env;

class Dde {
 public:
  virtual ~Dde() = default;
  // Opens a link to `service` on `topic` and hands it `macro`, without waiting for its result.
  // False with `ec` set when no such service answers or the text could not be delivered.
  virtual bool Execute(const std::string& service, const std::string& topic, const std::string& macro,
                       std::error_code& ec) = 0;
};

// Unix-domain sockets, one per service: $XDG_RUNTIME_DIR/tessary-dde/<service>. A link sends one
// line: the topic, a tab, the macro text.
std::unique_ptr<Dde> MakeSocketDde(const Env& env);

// The folder of the service sockets for this user ("" when it cannot be named).
std::string DdeSocketFolder(const Env& env);

}  // namespace tessary
