// Downloads one file from a server and reports the throughput: in one GET, or in blocks (gateway
// block requests, or HTTP range requests for a plain web server), over one reused connection.
//
//   tessary_gateway_bench get URL                         one GET
//   tessary_gateway_bench gate-blocks GATE_URL FILE SIZE BLOCK
//   tessary_gateway_bench range-blocks URL SIZE BLOCK
// Prints "bytes=N seconds=S mbps=M" (MB = 10^6 bytes); exits 1 when fewer bytes arrived than expected.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Running total of body bytes over every request on the handle; it is never reset between blocks,
// so at the end it holds the whole download.
struct Counter {
  unsigned long long bytes = 0;
};

// libcurl write callback: the bytes are dropped and only counted, and returning size * n tells
// curl that all of them were taken.
size_t Count(char*, size_t size, size_t n, void* counter) {
  static_cast<Counter*>(counter)->bytes += size * n;
  return size * n;
}

// True only when the transfer completed and the status is 200 or, for a range reply, 206; on a
// transfer error the message goes to stderr and `status` is not updated.
bool Perform(CURL* h, long* status) {
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "curl: %s\n", curl_easy_strerror(rc));
    return false;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
  return *status == 200 || *status == 206;
}

// curl allocated the escaped copy, so it is copied into a std::string and released with curl_free.
std::string Escape(CURL* h, const std::string& text) {
  char* e = curl_easy_escape(h, text.c_str(), static_cast<int>(text.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: see the comment at the top of gateway_bench.cpp\n");
    return 2;
  }
  std::string mode = argv[1];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* h = curl_easy_init();
  Counter counter;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Count);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &counter);
  // An empty proxy string makes libcurl use no proxy, including any set in the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  unsigned long long expected = 0;
  long status = 0;
  bool ok = true;
  // Timing starts after the handle is set up, so connecting and every request count, but setup
  // does not.
  auto start = std::chrono::steady_clock::now();

  if (mode == "get") {
    curl_easy_setopt(h, CURLOPT_URL, argv[2]);
    ok = Perform(h, &status);
    // A plain GET has no size given, so the expected count is whatever arrived and only the status
    // decides the exit code.
    expected = counter.bytes;
  } else if (mode == "gate-blocks" && argc == 6) {
    std::string file = argv[3];
    expected = std::strtoull(argv[4], nullptr, 10);
    unsigned long long block = std::strtoull(argv[5], nullptr, 10);
    curl_easy_setopt(h, CURLOPT_URL, argv[2]);
    std::string prefix = "sessionkey=bench&command=tessary_get_blockcontent&file=" + Escape(h, file);
    // Stops at the first failed block. Each request asks for a full block: SIZE 10 and BLOCK 4
    // give offsets 0, 4 and 8, the last asking for 4 bytes at 8.
    for (unsigned long long offset = 0; ok && offset < expected; offset += block) {
      std::string body = prefix + "&size=" + std::to_string(block) + "&offset=" + std::to_string(offset);
      // COPYPOSTFIELDS makes libcurl keep its own copy, so `body` may go away before the request
      // is sent.
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
      ok = Perform(h, &status);
    }
  } else if (mode == "range-blocks" && argc == 5) {
    expected = std::strtoull(argv[3], nullptr, 10);
    unsigned long long block = std::strtoull(argv[4], nullptr, 10);
    curl_easy_setopt(h, CURLOPT_URL, argv[2]);
    for (unsigned long long offset = 0; ok && offset < expected; offset += block) {
      // HTTP ranges are inclusive: offset 8 with BLOCK 4 asks for "8-11".
      std::string range = std::to_string(offset) + "-" + std::to_string(offset + block - 1);
      curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
      ok = Perform(h, &status);
    }
  } else {
    std::fprintf(stderr, "unknown mode or wrong arguments\n");
    return 2;
  }

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(h);
  curl_global_cleanup();
  std::printf("bytes=%llu seconds=%.3f mbps=%.1f\n", counter.bytes, seconds, counter.bytes / seconds / 1e6);
  // Exits 0 only if every request succeeded and exactly the expected number of bytes arrived; too
  // many bytes fail as well as too few.
  return ok && counter.bytes == expected ? 0 : 1;
}
