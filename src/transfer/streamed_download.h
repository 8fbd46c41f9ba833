#pragma once
// The usual way documents arrive: the whole file in one plain GET of the gateway script, written to
// disk as it arrives. Any transfer problem only reports failure, and the block-wise method takes over.
#include <cstdint>
#include <string>

namespace tessary {

class Agent;

// What one streamed GET asks for; a reply of exactly this size may be cut off, so it counts as failed.
inline constexpr int64_t kStreamedDownloadSize = 50'000'000;

// Fetches `name` (relative path form) and puts it in place as its local copy when its MD5 equals
// `remote_digest`; false otherwise (the previous copy stays). A local file that cannot be created, or
// a copy that another program holds open, ends the program.
bool B_Download(Agent& agent, const std::string& name, const std::string& remote_digest);

}  // namespace tessary
