// The program-file checks of the self-update on the real system: what this machine runs, and a file
// made a private program.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>

#include "platform/processes.h"
#include "support/sandbox.h"

namespace tessary {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// IsNativeProgram judges the bytes by the ELF header alone. The running test binary's own bytes
// pass, and so does a copy cut down to exactly the header.
TEST(PosixProcesses, OnlyAnElfProgramOfThisMachineIsNative) {
  auto processes = MakePosixProcesses();
  const std::string own = ReadFileBytes(std::filesystem::read_symlink("/proc/self/exe"));
  ASSERT_GT(own.size(), sizeof(Elf64_Ehdr));
  EXPECT_TRUE(processes->IsNativeProgram(own));
  EXPECT_TRUE(processes->IsNativeProgram(own.substr(0, sizeof(Elf64_Ehdr))));  // the header decides

  // Copies the first 4096 bytes and changes one byte, so each refused case differs from a native
  // header in a single place.
  auto changed = [&own](size_t offset, char value) {
    std::string bytes = own.substr(0, 4096);
    bytes[offset] = value;
    return bytes;
  };
  const size_t machine = offsetof(Elf64_Ehdr, e_machine);
  // Only the first byte of e_machine is compared and replaced, and it is switched to whichever of
  // the two machine codes this binary does not use.
  const auto other_machine =
      static_cast<char>(own[machine] == static_cast<char>(EM_AARCH64) ? EM_X86_64 : EM_AARCH64);
  // Each entry is refused for one reason: empty, a script, another file format, a header cut
  // short, or a single header field changed.
  const std::string refused[] = {
      "",
      "#!/bin/sh\nrm -rf ~\n",
      "MZ\x90 a Windows program",
      own.substr(0, 10),                                                          // a header cut short
      changed(machine, other_machine),                                            // another architecture
      changed(EI_CLASS, own[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64),   // other word size
      changed(EI_DATA, own[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB),  // other byte order
      changed(offsetof(Elf64_Ehdr, e_type), ET_REL),                              // an object file
      changed(1, 'X'),                                                            // no ELF magic
  };
  for (const std::string& bytes : refused) {
    EXPECT_FALSE(processes->IsNativeProgram(bytes)) << bytes.substr(0, 20);
  }
}

// MakePrivateProgram sets the mode to exactly 0700; the 07777 mask would also catch setuid, setgid
// and sticky bits. Through a symbolic link it fails and leaves the target's 0600 mode alone.
TEST(PosixProcesses, APrivateProgramIsTheOwnersAloneAndNeverThroughALink) {
  TempDir dir;
  auto processes = MakePosixProcesses();
  const std::string program = dir / "tmp12345.exe";
  WriteFileBytes(program, "program");
  std::error_code ec;
  ASSERT_TRUE(processes->MakePrivateProgram(program, ec)) << ec.message();
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const std::string target = dir / "target";
  WriteFileBytes(target, "not mine to change");
  ::chmod(target.c_str(), 0600);
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(processes->MakePrivateProgram(dir / "link", ec));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace tessary
