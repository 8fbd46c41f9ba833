// tessary-gateway: the reference DMS gateway. See README.md for the command line.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "connection_guard.h"
#include "gateway.h"
#include "listeners.h"

namespace {

using namespace tessary::gateway;

// Printed to stdout on --help and to stderr after every command-line error.
constexpr const char* kUsage =
    "usage: tessary-gateway --root DIR --http HOST:PORT [--http HOST:PORT]...\n"
    "                       [--https HOST:PORT]... [--cert PEM --key PEM]\n"
    "                       [--session KEY=USER]... [--script KEY=FILE]... [--upgrade FILE]\n"
    "                       [--control HOST:PORT | --control off]\n"
    "                       [--transport both|https-only|http-only] [--tls-min V] [--tls-max V]\n"
    "                       [--put-encoding auto|zlib|plain] [--whole-file zlib|plain]\n"
    "                       [--header-timeout SECONDS] [--connections-per-address N]\n"
    "Port 0 picks a free port. IPv6 addresses go in brackets: [::1]:0.\n"
    "Prints \"listening KIND HOST:PORT\" per listener once they accept connections.\n";

// Command-line errors exit with 2, which sets them apart from the 1 that main returns when a
// listener or certificate fails.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "tessary-gateway: " << message << "\n" << kUsage;
  std::exit(2);
}

// The whole file is read as bytes at parse time; a file that cannot be read ends the program.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The split is at the first '=', so "k1=a=b" gives ("k1", "a=b"), "k1=" gives an empty value, and
// "=x" or "k1" fail.
std::pair<std::string, std::string> SplitPair(const std::string& text, const char* option) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) Fail(std::string(option) + " takes KEY=VALUE");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

size_t Count(const std::string& text, const char* option) {
  // A result of 0 and anything above 100000 are refused, as are texts ParseUnsigned rejects.
  auto n = ParseUnsigned(text);
  if (!n || *n == 0 || *n > 100000) Fail(std::string(option) + " takes a number from 1 to 100000");
  return static_cast<size_t>(*n);
}

ListenAddress Address(const std::string& text) {
  auto address = ParseListenAddress(text);
  if (!address) Fail("not an address HOST:PORT: " + text);
  return *address;
}

}  // namespace

// httplib accepts connections through libc's accept() and offers no hook for them; this definition,
// in the program itself, comes first for every caller, so the connection guard sees each connection
// as it is accepted.
extern "C" int accept(int fd, __SOCKADDR_ARG address, socklen_t* __restrict length) {
  using Accept = int (*)(int, __SOCKADDR_ARG, socklen_t* __restrict);
  // Resolved once, on the first call; RTLD_NEXT finds the next definition after this one, which is
  // libc's.
  static const auto next = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept"));
  const int connection = next(fd, address, length);
  if (connection >= 0) {
    // Only successful accepts are reported, with both the listening socket and the new connection.
    if (ConnectionGuard* guard = InstalledConnectionGuard()) guard->Accepted(fd, connection);
  }
  return connection;
}

int main(int argc, char** argv) {
  GatewayConfig config;
  GuardLimits limits;
  std::vector<ListenAddress> http, https;
  // The control listener defaults to a free loopback port; "off" leaves it out.
  std::string cert, key, control = "127.0.0.1:0";

  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt == "--help" || opt == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Every option other than --help takes a value, so the check keeps the index from running past
    // the end.
    if (i + 1 >= args.size()) Fail("missing value after " + opt);
    const std::string& value = args[++i];
    // Later options override earlier ones, except --session: insert keeps the first user given for
    // a key.
    try {
      if (opt == "--root")
        config.root = value;
      else if (opt == "--http")
        http.push_back(Address(value));
      else if (opt == "--https")
        https.push_back(Address(value));
      else if (opt == "--cert")
        cert = value;
      else if (opt == "--key")
        key = value;
      else if (opt == "--control")
        control = value;
      else if (opt == "--session")
        config.sessions.insert(SplitPair(value, "--session"));
      else if (opt == "--script") {
        // A later --script for the same key replaces the earlier text.
        auto [k, file] = SplitPair(value, "--script");
        config.scripts[k] = ReadWholeFile(file);
      } else if (opt == "--upgrade")
        config.upgrade = ReadWholeFile(value);
      else if (opt == "--transport")
        config.modes = ApplyModeSetting(config.modes, "transport", value);
      else if (opt == "--tls-min")
        config.modes = ApplyModeSetting(config.modes, "tls_min", value);
      else if (opt == "--tls-max")
        config.modes = ApplyModeSetting(config.modes, "tls_max", value);
      else if (opt == "--put-encoding")
        config.modes = ApplyModeSetting(config.modes, "put_encoding", value);
      else if (opt == "--whole-file")
        config.modes = ApplyModeSetting(config.modes, "whole_file", value);
      else if (opt == "--header-timeout")
        limits.header_timeout = std::chrono::seconds(Count(value, "--header-timeout"));
      else if (opt == "--connections-per-address")
        limits.connections_per_address = Count(value, "--connections-per-address");
      else
        Fail("unknown option " + opt);
    } catch (const GatewayError& e) {
      // ApplyModeSetting throws GatewayError on a bad value, which is reported here with the usage
      // text.
      Fail(e.what());
    }
  }
  if (config.root.empty()) Fail("--root is required");
  if (http.empty() && https.empty()) Fail("give at least one --http or --https address");
  // Certificate and key are needed only when there is an HTTPS listener.
  if (!https.empty() && (cert.empty() || key.empty())) Fail("--https needs --cert and --key");

  // A client that goes away mid-reply must not end the server.
  ::signal(SIGPIPE, SIG_IGN);
  // Every thread started from here on leaves SIGINT and SIGTERM to the sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Objects die in reverse order: listeners (which stop and join), then gateway, then guard.
  try {
    ConnectionGuard guard(limits);
    // Installed before any listener exists, so the first accepted connection already reaches the
    // guard.
    InstallConnectionGuard(&guard);
    Gateway gateway(config);
    Listeners listeners(gateway, &guard);
    for (const auto& a : http) listeners.AddHttp(a);
    for (const auto& a : https) listeners.AddHttps(a, cert, key);
    if (control != "off") {
      // The control shutdown sends SIGTERM to this process, so it ends by the same sigwait path as
      // an outside signal.
      listeners.AddControl(Address(control), [] { ::kill(::getpid(), SIGTERM); });
    }
    listeners.Start();
    // The ports are known since Bind, and the servers are running, so a reader of these lines can
    // connect at once.
    for (const auto& line : listeners.Describe()) std::cout << line << "\n";
    std::cout.flush();

    int signal_number = 0;
    // Blocks until SIGINT or SIGTERM; which one came is not used.
    sigwait(&stop_signals, &signal_number);
    // Workers wait out idle keep-alive connections before they end; a client that holds one open
    // must not hold up the exit for long.
    std::thread watchdog([] {
      // If Stop returns within three seconds, main ends normally before this fires.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      std::cout.flush();
      // _Exit runs no destructors or atexit handlers, so stdout is flushed by hand just before.
      std::_Exit(0);
    });
    watchdog.detach();
    listeners.Stop();
    // Cleared before the guard is destroyed at the end of the block, so a late accept never sees a
    // dangling guard.
    InstallConnectionGuard(nullptr);
  } catch (const std::exception& e) {
    // Runtime failures such as a failed bind or an unloadable certificate exit with 1 and no usage
    // text.
    std::cerr << "tessary-gateway: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
