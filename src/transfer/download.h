#pragma once
// Bringing one remote file into the working folder so that its local copy is byte for byte the
// server's file, proven by the digest of the remote file table: skipped when the copy is already
// equal, else streamed in one GET, fetched in checked blocks, or (old servers) in one request.
#include <string>

namespace tessary {

class Agent;

// Servers before this build know only the whole-file download.
inline constexpr int32_t kFirstBuildWithBlocks = 428540;

// Returns when the local copy of `name` (relative path form, listed before) is in place and its
// digest equals the listed one; every failure it detects ends the program, the previous copy intact.
void Download(Agent& agent, const std::string& name);

// The download of servers before build 428540; a name with "$" is left alone.
void DownloadWholeFile(Agent& agent, const std::string& name);

}  // namespace tessary
