#pragma once
// Sending a file of the working folder back to the server, unless it is unchanged or damaged: one
// multipart POST of the whole file ("tessary_upload"), or blocks by multipart or by form
// ("tessary_put"), each method the fallback of the one before. Whether the server got the file right
// is verified afterwards from a fresh listing.
#include <cstdint>
#include <string>

namespace tessary {

class Agent;

// Files of at least this size are never uploaded ("Bestand te groot.").
inline constexpr int64_t kUploadSizeLimit = int64_t{1} << 31;

// Bytes per block of the block-wise upload and download: from "UploadLimit" (two thirds of it) or
// 2,500,000, smaller after failed attempts, always within 20,000..10,000,000.
int64_t TransferBlockSize(Agent& agent);

// True when the upload (or with `for_verification` its verification) of `name` is to be skipped: a
// damaged small Office file (the user is told), or a file whose digest equals the listed one.
bool CheckUploadSkipped(Agent& agent, const std::string& name, bool for_verification);

// Sends the local copy of `name` (relative path form) unless it is to be skipped; adds 1 to
// `ChangedFiles` when it was sent.
void Upload(Agent& agent, const std::string& name);

}  // namespace tessary
