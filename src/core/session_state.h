#pragma once
// The session variables that the whole agent shares for the one run of this process.
#include <array>
#include <cstdint>
#include <string>

namespace tessary {

inline constexpr int kSlotCount = 21;  // slot 0 is the program path, 1..20 the parameters
using ParameterSlots = std::array<std::string, kSlotCount>;

struct SessionState {
  ParameterSlots slots;

  std::string RunState;  // "waittostart", "doit", "busy"

  std::string strServerBuild;
  int32_t ServerBuild = 0;
  std::string strCommand;
  std::string strServer;
  bool HostIsIPv4 = true;
  std::string strSessionkey;
  std::string strExecutable;
  std::string strIncludeSubs;
  std::string strPath;
  std::string strFilename;
  std::string strLocalPath;
  std::string strCompress;
  bool NoProcessWait = false;
  std::string strScriptFile;
  std::string strNewDocument;
  std::string strNewDocumentXml;
  int NewDocumentDelay = 0;

  int ProgressPhase = 0;
  int ProgressSteps = 0;
  int ChangedFiles = 0;
  int FailureCount = 0;
  bool UseSsl = false;
  std::string TlsVersion;
  bool UploadStarted = false;
  bool KeptLocalCopy = false;
  std::string SelectedFolder;
};

}  // namespace tessary
