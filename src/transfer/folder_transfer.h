#pragma once
// Transfers on command (script commands, new documents): one document or a whole folder down, up
// (mirroring the local folder onto the server, remote files without a local counterpart deleted), or
// prepared local files up to a given server. After anything changed on the server, it is asked to
// index the document.
#include <set>
#include <string>

namespace tessary {

class Agent;

// "true" selects folder mode: every listed file, or every local file; anything else one document.
bool IsFolderMode(const std::string& include_subs);

void ExecuteDownload(Agent& agent, const std::string& path, const std::string& file,
                     const std::string& include_subs);
void ExecuteUpload(Agent& agent, const std::string& path, const std::string& file,
                   const std::string& include_subs);
void ExecuteLocalUpload(Agent& agent, const std::string& server, const std::string& path,
                        const std::string& file, const std::string& include_subs);

// Asks the server to index the session's document (`strPath` + `strFilename`); the reply is not read.
void SignalIndex(Agent& agent);

// Deletes the working copies of the session's document (folder mode: what a fresh local listing finds)
// whose upload was verified in this run; any other copy is kept, so no edit that did not reach the
// server is ever lost. A copy that cannot be deleted simply stays.
void DeleteVerifiedCopies(Agent& agent, const std::set<std::string>& verified);

}  // namespace tessary
