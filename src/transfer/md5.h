#pragma once
// MD5 message digests (RFC 1321) as the server reports them: 32 lower-case hexadecimal characters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

class Agent;

// The reference implementation's context; it lives on the caller's stack.
struct MD5Context {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits, low word first
  unsigned char buffer[64];
};

using MD5Digest = std::array<unsigned char, 16>;

// The digest of no bytes at all, which the server also reports for an empty or missing file.
inline constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* input, size_t length);
// Writes the digest, then overwrites the whole context with zero bytes.
void MD5Final(MD5Context& context, MD5Digest& digest);

MD5Digest MD5String(std::string_view bytes);
std::string MD5Print(const MD5Digest& digest);

// The hex digest of a local file of any size, read in 1,000,000-byte chunks with 64-bit positions.
// A file that cannot be found hashes as empty. A chunk that cannot be read shows "Fout tijdens
// berekening md5" once and gives the digest of what was hashed before it. Never throws.
std::string N_MD5(Agent& agent, const std::string& path);

}  // namespace tessary
