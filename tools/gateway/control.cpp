// The control interface: a second listener (loopback by default) through which tests and the demo
// load documents, read the recorded state, inject faults and switch modes. Replies use the record
// format of codec.h; see README.md for the routes.
#include <openssl/ssl.h>

#include "listeners.h"

namespace tessary::gateway {
namespace {

using httplib::Request;
using httplib::Response;

// A missing parameter gives the fallback, empty by default, so an absent value and an empty one
// look alike to the caller.
std::string Param(const Request& req, const std::string& name, const std::string& fallback = "") {
  return req.has_param(name) ? req.get_param_value(name) : fallback;
}

// Throws a 400 that names the parameter; Route turns it into the reply.
std::string RequiredParam(const Request& req, const std::string& name) {
  if (!req.has_param(name)) throw GatewayError(400, "missing parameter: " + name);
  return req.get_param_value(name);
}

}  // namespace

// Returns 0 for "default" or an empty string, meaning no bound is set; any text other than the
// four versions is a 400.
int ParseTlsVersion(const std::string& text) {
  if (text == "default" || text.empty()) return 0;
  if (text == "1.0") return TLS1_VERSION;
  if (text == "1.1") return TLS1_1_VERSION;
  if (text == "1.2") return TLS1_2_VERSION;
  if (text == "1.3") return TLS1_3_VERSION;
  throw GatewayError(400, "unknown TLS version (1.0, 1.1, 1.2, 1.3 or default): " + text);
}

namespace {

// Inverse of ParseTlsVersion for the four known versions; 0 and every other value print as
// "default".
std::string TlsVersionName(int version) {
  switch (version) {
    case TLS1_VERSION:
      return "1.0";
    case TLS1_1_VERSION:
      return "1.1";
    case TLS1_2_VERSION:
      return "1.2";
    case TLS1_3_VERSION:
      return "1.3";
    default:
      return "default";
  }
}

// Joins escaped values with tabs and ends with LF, so a tab inside a value is written as
// backslash-t and cannot split the line.
std::string Line(std::initializer_list<std::string_view> values) {
  std::string out;
  for (auto v : values) {
    if (!out.empty()) out += '\t';
    out += EscapeRecordValue(v);
  }
  return out + '\n';
}

// Wraps a route so that a GatewayError becomes its status and message.
template <typename F>
httplib::Server::Handler Route(F f) {
  // Sets 200 before the handler, so one that returns normally succeeds, and one that sets no
  // Content-Type gets the body "ok". A GatewayError gives its own status and message, any other
  // std::exception a 500 with its text.
  return [f](const Request& req, Response& res) {
    try {
      res.status = 200;
      f(req, res);
      if (!res.has_header("Content-Type")) res.set_content("ok", "text/plain");
    } catch (const GatewayError& e) {
      res.status = e.status();
      res.set_content(e.what(), "text/plain");
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(e.what(), "text/plain");
    }
  };
}

}  // namespace

// Works on a copy and returns it, throwing a 400 for an unknown name or value, so a caller can
// apply several settings and commit only when all pass.
Modes ApplyModeSetting(Modes m, const std::string& name, const std::string& value) {
  if (name == "transport") {
    if (value == "both")
      m.transport = TransportMode::kBoth;
    else if (value == "https-only")
      m.transport = TransportMode::kHttpsOnly;
    else if (value == "http-only")
      m.transport = TransportMode::kHttpOnly;
    else
      throw GatewayError(400, "transport is both, https-only or http-only");
  } else if (name == "tls_min") {
    m.tls_min = ParseTlsVersion(value);
  } else if (name == "tls_max") {
    m.tls_max = ParseTlsVersion(value);
  } else if (name == "put_encoding") {
    if (value == "auto")
      m.put_encoding = PutEncoding::kAuto;
    else if (value == "zlib")
      m.put_encoding = PutEncoding::kZlib;
    else if (value == "plain")
      m.put_encoding = PutEncoding::kPlain;
    else
      throw GatewayError(400, "put_encoding is auto, zlib or plain");
  } else if (name == "whole_file") {
    if (value == "zlib")
      m.whole_file = WholeFileEncoding::kZlib;
    else if (value == "plain")
      m.whole_file = WholeFileEncoding::kPlain;
    else
      throw GatewayError(400, "whole_file is zlib or plain");
  } else {
    throw GatewayError(400, "unknown mode: " + name);
  }
  return m;
}

// Emits one record line per mode in a fixed order, using the words ApplyModeSetting accepts.
std::string FormatModes(const Modes& m) {
  const char* transport = m.transport == TransportMode::kBoth        ? "both"
                          : m.transport == TransportMode::kHttpsOnly ? "https-only"
                                                                     : "http-only";
  const char* put = m.put_encoding == PutEncoding::kAuto   ? "auto"
                    : m.put_encoding == PutEncoding::kZlib ? "zlib"
                                                           : "plain";
  return Line({"transport", transport}) + Line({"tls_min", TlsVersionName(m.tls_min)}) +
         Line({"tls_max", TlsVersionName(m.tls_max)}) + Line({"put_encoding", put}) +
         Line({"whole_file", m.whole_file == WholeFileEncoding::kZlib ? "zlib" : "plain"});
}

// Every handler captures gw by reference, so the gateway must outlive the server. Lists go out as
// record lines, and an empty list is sent as a single newline rather than an empty body.
void InstallControlRoutes(httplib::Server& server, Gateway& gw, std::function<void()> shutdown) {
  // Replies 200 "ok" through Route's default body.
  server.Get("/control/health", Route([](const Request&, Response&) {}));

  server.Put("/control/document", Route([&gw](const Request& req, Response&) {
               // The name is resolved through the store before writing, and the request body
               // becomes the whole file content.
               gw.store().ReplaceFile(gw.store().Resolve(RequiredParam(req, "name")), req.body);
             }));
  server.Get("/control/document", Route([&gw](const Request& req, Response& res) {
               auto path = gw.store().Resolve(RequiredParam(req, "name"));
               auto size = gw.store().FileSize(path);
               // A file with no size is a 404 before any stream is opened.
               if (!size) throw GatewayError(404, "no such file");
               StreamFile(res, gw.store().OpenForRead(path), 0, *size, false, false);
             }));
  server.Delete("/control/document", Route([&gw](const Request& req, Response&) {
                  if (!gw.store().Delete(gw.store().Resolve(RequiredParam(req, "name"))))
                    throw GatewayError(404, "no such file");
                }));
  server.Get("/control/documents", Route([&gw](const Request&, Response& res) {
               std::string out;
               auto& store = gw.store();
               // Lists recursively from the root; a file whose size or MD5 cannot be read is left
               // out, and each name is written with a leading backslash.
               for (const auto& [rel, path] : store.ListFiles(store.root(), true)) {
                 auto size = store.FileSize(path);
                 auto md5 = store.FileMd5(path);
                 if (size && md5) out += Line({"document", "\\" + rel, std::to_string(*size), *md5});
               }
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));

  server.Get("/control/locks", Route([&gw](const Request&, Response& res) {
               std::string out;
               // Each lock becomes one record line of folder, user and session key.
               for (const auto& l : gw.locks().All()) out += Line({"lock", l.folder, l.user, l.session_key});
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Post("/control/lock", Route([&gw](const Request& req, Response&) {
                // The folder key comes from Store::FolderKey on dir; key is optional and empty
                // when absent.
                gw.locks().ForceLock(Store::FolderKey(RequiredParam(req, "dir")), RequiredParam(req, "user"),
                                     Param(req, "key"));
              }));
  server.Delete("/control/locks", Route([&gw](const Request&, Response&) { gw.locks().Clear(); }));

  server.Get("/control/journal", Route([&gw](const Request& req, Response& res) {
               // after defaults to 0; a non-number or one longer than 19 digits is a 400.
               auto after = ParseUnsigned(Param(req, "after", "0"));
               if (!after) throw GatewayError(400, "after is a number");
               std::string out = FormatJournal(gw.Journal(*after));
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Delete("/control/journal", Route([&gw](const Request&, Response&) { gw.ClearJournal(); }));

  server.Get("/control/signals", Route([&gw](const Request&, Response& res) {
               std::string out;
               for (const auto& s : gw.Signals())
                 out += Line({"signal", std::to_string(s.seq), s.user, s.file});
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Get("/control/log", Route([&gw](const Request&, Response& res) {
               std::string out;
               for (const auto& l : gw.LogLines()) out += Line({"log", l});
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Get("/control/newdocuments", Route([&gw](const Request&, Response& res) {
               std::string out;
               for (const auto& d : gw.NewDocuments())
                 out += Line({"newdocument", std::to_string(d.seq), d.user, d.guid});
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Get("/control/guids", Route([&gw](const Request&, Response& res) {
               std::string out;
               for (const auto& g : gw.IssuedGuids()) out += Line({"guid", g});
               res.set_content(out.empty() ? "\n" : out, "text/plain");
             }));
  server.Post("/control/guid",
              Route([&gw](const Request& req, Response&) { gw.QueueGuid(RequiredParam(req, "value")); }));

  server.Put("/control/script", Route([&gw](const Request& req, Response&) {
               gw.SetScript(RequiredParam(req, "key"), req.body);
             }));
  server.Put("/control/upgrade", Route([&gw](const Request& req, Response&) { gw.SetUpgrade(req.body); }));
  server.Post("/control/session", Route([&gw](const Request& req, Response&) {
                gw.AddSession(RequiredParam(req, "key"), RequiredParam(req, "user"));
              }));

  server.Post("/control/fault", Route([&gw](const Request& req, Response&) {
                Fault f;
                // An unknown kind name is a 400 before any other parameter is read.
                auto kind = FaultKindFromName(RequiredParam(req, "kind"));
                if (!kind)
                  throw GatewayError(400, "kind is empty, status, drop, truncate, corrupt, delay or reply");
                f.kind = *kind;
                f.command = Param(req, "command");
                // "*" for the command and "any" for the transport are stored as empty strings, the
                // same as leaving the parameter out.
                if (f.command == "*") f.command.clear();
                f.transport = Param(req, "transport");
                if (f.transport == "any") f.transport.clear();
                if (!f.transport.empty() && f.transport != "http" && f.transport != "https") {
                  throw GatewayError(400, "transport is http, https or any");
                }
                // Parses an optional number with its fallback and upper bound; every bound fits in
                // int, so the cast keeps the value.
                auto number = [&](const char* name, uint64_t fallback, uint64_t max) {
                  auto v = ParseUnsigned(Param(req, name, std::to_string(fallback)));
                  if (!v || *v > max) throw GatewayError(400, std::string("bad number: ") + name);
                  return static_cast<int>(*v);
                };
                // Defaults are count 1, status 500 and no delay; delay_ms is capped at 600000, ten
                // minutes.
                f.count = number("count", 1, 1000000);
                f.status = number("status", 500, 999);
                f.delay_ms = number("delay_ms", 0, 600000);
                f.reply = Param(req, "reply");
                // Only the exact text "true" turns execute on.
                f.execute = Param(req, "execute") == "true";
                if (f.count < 1) throw GatewayError(400, "count is at least 1");
                // A status below 100 is refused only for status faults; other kinds keep whatever
                // status was given.
                if (f.kind == Fault::Kind::kStatus && f.status < 100)
                  throw GatewayError(400, "status is 100 or more");
                gw.AddFault(std::move(f));
              }));
  server.Get(
      "/control/faults", Route([&gw](const Request&, Response& res) {
        std::string out;
        for (const auto& f : gw.Faults()) {
          out += Line({"fault", FaultKindName(f.kind), f.command, f.transport, std::to_string(f.count)});
        }
        res.set_content(out.empty() ? "\n" : out, "text/plain");
      }));
  server.Delete("/control/faults", Route([&gw](const Request&, Response&) { gw.ClearFaults(); }));

  server.Get("/control/mode", Route([&gw](const Request&, Response& res) {
               res.set_content(FormatModes(gw.modes()), "text/plain");
             }));
  server.Post("/control/mode", Route([&gw](const Request& req, Response&) {
                Modes m = gw.modes();
                // Every parameter is taken as a mode name and applied to a copy; one bad name or
                // value throws before SetModes, so the modes change all together or not at all.
                for (const auto& [name, value] : req.params) m = ApplyModeSetting(m, name, value);
                gw.SetModes(m);
              }));

  server.Post("/control/reset", Route([&gw](const Request&, Response&) { gw.Reset(); }));
  // The handler owns the shutdown callback and runs it from inside the request.
  server.Post("/control/shutdown",
              Route([shutdown = std::move(shutdown)](const Request&, Response&) { shutdown(); }));
}

}  // namespace tessary::gateway
