// A settings file as an administrator may leave it: any bytes. Reading must never fail, and a value
// written into such a file must read back as written while the other sections keep theirs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/ini_hive.h"

namespace {

// The folder of the settings file, in memory where it can be (every write syncs the file to disk),
// removed when the fuzzer ends.
char folder[] = "/dev/shm/tessary-fuzz-XXXXXX";

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

const std::string& HivePath() {
  static const std::string path = [] {
    if (mkdtemp(folder) == nullptr) {
      std::strcpy(folder, "/tmp/tessary-fuzz-XXXXXX");
      if (mkdtemp(folder) == nullptr) std::abort();
    }
    std::atexit(RemoveFolder);
    return std::string(folder) + "/registry.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(HivePath(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  IniHive hive(HivePath());
  const char* key = "Software\\Tessary\\Settings";
  const std::optional<std::string> other = hive.Read("Software\\Tessary\\Domains\\dms", "usessl");
  hive.Read(key, "Language");
  // The value is the input's first line, so it may hold anything a value can.
  const std::string value = bytes.substr(0, bytes.find('\n'));
  if (hive.Write(key, "Fuzzed", value)) {
    if (hive.Read(key, "fuzzed") != value) __builtin_trap();
    if (hive.Read("Software\\Tessary\\Domains\\dms", "usessl") != other) __builtin_trap();
  }
  return 0;
}
