#pragma once
// Starting another program and deciding how long to wait for it: until the process ends, until its
// window has come and gone, or not at all, and in every case at least the minimum application time.
#include <memory>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace tessary {

class Agent;

// Title 1 "dontwait": neither look at windows nor wait for the process.
inline constexpr const char* kDontWait = "dontwait";

// Starts `executable` with the Windows-style command line `parameters` (split into arguments, never
// given to a shell) and waits as the titles and settings say. A window matching the titles that is
// already open before the start ends the program with Error #1. True when the program started; a
// failure to start is logged and otherwise only shortens the waits. `extra_env` holds "NAME=value"
// entries for the new program's environment.
bool N_Execute(Agent& agent, const std::string& executable, const std::string& parameters, bool hidden,
               const std::string& title1, const std::string& title2,
               const std::vector<std::string>& extra_env = {});

// Runs a command line through the system shell (`/bin/sh -c`) and waits as `N_Execute` does. Only for
// commands whose job is to run a command the server wrote.
bool RunThroughShell(Agent& agent, const std::string& command, const std::string& title1,
                     const std::string& title2);

// Opens `path` in the default application of its type and waits for that program as `N_Execute`
// does. Without such an application the user is told so and nothing is started (false).
bool OpenWithDefaultApplication(Agent& agent, const std::string& path, const std::string& title1,
                                const std::string& title2);

// Starts the program of a Windows-style command line without waiting; null (and a log line) when it
// cannot be started.
std::unique_ptr<ChildProcess> StartCommandLine(Agent& agent, const std::string& command_line,
                                               const StartOptions& options);

// The short form of an existing path. Linux has no short names: the path itself, or "" when nothing
// is there.
std::string ShortPath(Agent& agent, const std::string& path);

// Does the window title match the pair? Both texts must occur (an empty text always does), ASCII
// letters compared without case, in the first 99 characters of the title.
bool WindowTitleMatches(const std::string& title, const std::string& title1, const std::string& title2);

// The arguments of a Windows-style command line: blanks separate, double quotes group, and
// backslashes are literal except before a double quote.
std::vector<std::string> SplitCommandLine(const std::string& command_line);
// One argument in the form that `SplitCommandLine` gives back unchanged, always in double quotes.
std::string QuoteArgument(const std::string& argument);
// Arguments joined into a command line, each quoted.
std::string JoinArguments(const std::vector<std::string>& arguments);

}  // namespace tessary
