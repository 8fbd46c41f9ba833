#pragma once
// How a run ends early, and the errors that stop a session. Both ends are exceptions so that every
// caller between the failure and the event loop unwinds cleanly; only the start-up timer catches them.
#include <stdexcept>
#include <string>

namespace tessary {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 1;         // GiveUp and every other fatal end
inline constexpr int kExitSessionError = 2;  // an error that stopped the session (bad command line...)

// Ends the process with `code` once it reaches the event loop. Never caught on the way.
struct ProcessExit {
  int code = kExitOk;
};

// An error that stops the session: shown in the standard error box, nothing unlocked or cleaned.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that should be a whole number and is not.
class ConversionError : public SessionError {
 public:
  using SessionError::SessionError;
};

// The error of an index or count outside its allowed range.
inline SessionError RangeError(const std::string& what) {
  return SessionError("Range check error: " + what);
}

}  // namespace tessary
