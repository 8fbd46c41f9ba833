/*
 * Computes MD5 digests in the incremental init, update and final form, and reads local files
 * through it. MD5Update buffers partial blocks in the context and feeds whole 64-byte blocks to
 * Transform. MD5Final pads the message, appends the bit length and writes the digest, which
 * MD5Print renders as lower-case hex. N_MD5 streams a file through one reused chunk buffer, so
 * file size is not bounded by memory. A context must be initialised before its first update, and
 * since MD5Final wipes it, it needs MD5Init again before reuse.
 */
#include "transfer/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/paths.h"
#include "core/agent.h"
#include "files/file_io.h"
#include "settings/messages.h"

namespace tessary {
namespace {

// Little-endian on every host; compilers turn this into one load on x86 and ARM.
inline uint32_t Load32(const unsigned char* p) {
  // Byte 0 lands in the lowest 8 bits, whatever the host's byte order.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The four auxiliary functions, in forms with fewer dependent operations than the textbook ones.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Each step adds the round function, one message word and a constant, then rotates left by s and
// adds b. The macro expands to two statements, so it only fits where a statement sequence is
// allowed.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = std::rotl(a, s) + (b);

// G = (b & d) | (c & ~d); the two halves share no bits, so they can be added one after the other,
// which lets the processor start on the second before the first is known.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  a += ((c) & ~(d)) + (x) + (t);        \
  a += (b) & (d);                       \
  a = std::rotl(a, s) + (b);

// Runs the compression function over `blocks` consecutive 64-byte blocks.
void Transform(uint32_t state[4], const unsigned char* data, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    const uint32_t x0 = Load32(data), x1 = Load32(data + 4), x2 = Load32(data + 8), x3 = Load32(data + 12),
                   x4 = Load32(data + 16), x5 = Load32(data + 20), x6 = Load32(data + 24),
                   x7 = Load32(data + 28), x8 = Load32(data + 32), x9 = Load32(data + 36),
                   x10 = Load32(data + 40), x11 = Load32(data + 44), x12 = Load32(data + 48),
                   x13 = Load32(data + 52), x14 = Load32(data + 56), x15 = Load32(data + 60);
    // Kept for the end of the block, where each state word gets its value from before the 64 steps
    // added back.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Four rounds of 16 steps. The first round takes the message words in order and the others in
    // fixed permutations, as the x indices show.
    MD5_STEP(MD5_F, a, b, c, d, x0, 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x1, 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x2, 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x3, 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x4, 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x5, 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x6, 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x7, 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x8, 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x9, 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x10, 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x11, 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x12, 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x13, 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x14, 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x15, 0x49b40821, 22)

    MD5_STEP_G(a, b, c, d, x1, 0xf61e2562, 5)
    MD5_STEP_G(d, a, b, c, x6, 0xc040b340, 9)
    MD5_STEP_G(c, d, a, b, x11, 0x265e5a51, 14)
    MD5_STEP_G(b, c, d, a, x0, 0xe9b6c7aa, 20)
    MD5_STEP_G(a, b, c, d, x5, 0xd62f105d, 5)
    MD5_STEP_G(d, a, b, c, x10, 0x02441453, 9)
    MD5_STEP_G(c, d, a, b, x15, 0xd8a1e681, 14)
    MD5_STEP_G(b, c, d, a, x4, 0xe7d3fbc8, 20)
    MD5_STEP_G(a, b, c, d, x9, 0x21e1cde6, 5)
    MD5_STEP_G(d, a, b, c, x14, 0xc33707d6, 9)
    MD5_STEP_G(c, d, a, b, x3, 0xf4d50d87, 14)
    MD5_STEP_G(b, c, d, a, x8, 0x455a14ed, 20)
    MD5_STEP_G(a, b, c, d, x13, 0xa9e3e905, 5)
    MD5_STEP_G(d, a, b, c, x2, 0xfcefa3f8, 9)
    MD5_STEP_G(c, d, a, b, x7, 0x676f02d9, 14)
    MD5_STEP_G(b, c, d, a, x12, 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, x5, 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x8, 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x11, 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x14, 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x1, 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x4, 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x7, 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x10, 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x13, 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x0, 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x3, 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x6, 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x9, 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x12, 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x15, 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x2, 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, x0, 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x7, 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x14, 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x5, 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x12, 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x3, 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x10, 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x1, 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x8, 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x15, 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x6, 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x13, 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x4, 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x11, 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x2, 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x9, 0xeb86d391, 21)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  // The state is written back only after all blocks are done.
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD5_STEP_G

}  // namespace

void MD5Init(MD5Context& context) {
  // The standard initial chaining values. A zero count means no bytes have been seen yet.
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.count[0] = context.count[1] = 0;
  std::memset(context.buffer, 0, sizeof context.buffer);
}

void MD5Update(MD5Context& context, const void* input, size_t length) {
  const auto* data = static_cast<const unsigned char*>(input);
  // The number of bytes already buffered, taken from the count before this update: 80 bits means
  // 10 bytes are waiting.
  size_t index = (context.count[0] >> 3) & 0x3f;
  // The bit count with carry from the low word into the high one.
  const uint32_t low_bits = static_cast<uint32_t>(static_cast<uint64_t>(length) << 3);
  context.count[0] += low_bits;
  context.count[1] +=
      static_cast<uint32_t>(static_cast<uint64_t>(length) >> 29) + (context.count[0] < low_bits);

  // Example: with 10 bytes buffered and 60 new, room is 54. Those 54 fill the block, which is
  // hashed, and the remaining 6 go to the start of the buffer below.
  if (index > 0) {
    const size_t room = 64 - index;
    if (length < room) {
      std::memcpy(context.buffer + index, data, length);
      return;
    }
    std::memcpy(context.buffer + index, data, room);
    Transform(context.state, context.buffer, 1);
    data += room;
    length -= room;
  }
  // Whole blocks straight from the caller's bytes.
  if (length >= 64) {
    Transform(context.state, data, length / 64);
    // Advances by whole blocks only: 200 bytes advance 192 and leave 8 for the buffer.
    data += length & ~size_t{63};
    length &= 63;
  }
  if (length > 0) std::memcpy(context.buffer, data, length);
}

void MD5Final(MD5Context& context, MD5Digest& digest) {
  unsigned char bits[8];
  // The length is captured before padding, because the two updates below add to the count.
  Store32(bits, context.count[0]);
  Store32(bits + 4, context.count[1]);
  // One 0x80 byte, zeros up to 56 bytes modulo 64, then the length.
  static constexpr unsigned char kPadding[64] = {0x80};
  const size_t index = (context.count[0] >> 3) & 0x3f;
  // Padding ends at 56 bytes modulo 64. Index 10 gets 46 bytes, while index 60 gets 60 bytes and
  // spills into a second block; the 8 length bytes then complete the block.
  MD5Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
  MD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i) Store32(digest.data() + 4 * i, context.state[i]);
  std::memset(&context, 0, sizeof context);
}

MD5Digest MD5String(std::string_view bytes) {
  MD5Context context;
  MD5Init(context);
  MD5Update(context, bytes.data(), bytes.size());
  MD5Digest digest;
  MD5Final(context, digest);
  return digest;
}

std::string MD5Print(const MD5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // High nibble first, so byte 0xab prints as "ab".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return hex;
}

std::string N_MD5(Agent& agent, const std::string& path) {
  agent.log.LogDebugExtended("N_MD5 Started");
  MD5Context context;
  MD5Init(context);
  constexpr int64_t kChunk = 1'000'000;
  int64_t remaining = N_FileSize(agent, path);
  // A size of zero or below skips reading entirely and gives the digest of no bytes.
  if (remaining > 0) {
    // One chunk buffer for the whole file, read with 64-bit positions from one open handle.
    Files& files = agent.files();
    const std::string fs_path = ToFsPath(path);
    ClearAttributes(files, fs_path);
    std::error_code ec;
    std::unique_ptr<File> file = files.Open(fs_path, OpenMode::kRead, ec);
    std::unique_ptr<unsigned char[]> chunk;
    try {
      chunk = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    } catch (const std::bad_alloc&) {
      // Without a buffer the handle is dropped, so the first loop pass reports the error and
      // stops.
      file.reset();
    }
    for (int64_t offset = 0; remaining > 0;) {
      // Example: a 2,500,000-byte file is read as 1,000,000, 1,000,000 and 500,000 bytes at
      // offsets 0, 1,000,000 and 2,000,000.
      const int64_t size = std::min(remaining, kChunk);
      // A failed open, a missing buffer and a short read all end hashing here.
      if (!file || file->ReadAt(chunk.get(), size, offset, ec) != size) {
        agent.ui().MessageBox(kMd5Error);
        break;
      }
      MD5Update(context, chunk.get(), static_cast<size_t>(size));
      remaining -= size;
      offset += size;
    }
  }
  MD5Digest digest;
  MD5Final(context, digest);
  std::string hex = MD5Print(digest);
  agent.log.LogDebugExtended("N_MD5 Ended");
  return hex;
}

}  // namespace tessary
