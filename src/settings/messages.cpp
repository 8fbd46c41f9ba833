/*
 * Supplies the program's user-facing messages in Dutch and English. The numbered table maps an
 * error number to a fixed pair, and NumberedMessage picks the pair's text through Lang, which
 * follows the current language choice. The other two messages build both language variants and
 * return the one Lang selects.
 */
#include "settings/messages.h"

#include <array>

#include "base/exit.h"
#include "base/text.h"
#include "settings/lang.h"

namespace tessary {
namespace {

// English comes first here, while LangText takes the Dutch text first; NumberedMessage swaps them.
struct Numbered {
  const char* english;
  const char* dutch;
};

// Shared texts are macros so that adjacent string literals join them with each error suffix at
// compile time, keeping the entries constexpr.
#define TESSARY_CONNECT_EN "Failed to connect to server"
#define TESSARY_CONNECT_NL "Kan geen verbinding maken met de server"
#define TESSARY_UPLOAD_EN "Upload has failed (connect to webserver and access file to retry this upload)"
#define TESSARY_UPLOAD_NL \
  "Verzenden is mislukt (herstel de verbinding met de server en open het bestand om opnieuw te proberen)"

// Message n is entry n - 1. "{app}" stands for the application's name.
constexpr std::array<Numbered, 13> kNumbered = {{
    {"Cannot be opened twice (Error #1)", "Kan niet twee maal tegelijk geopend worden (Error #1)"},
    {TESSARY_CONNECT_EN " (Error #2)", TESSARY_CONNECT_NL " (Fout #2)"},
    {TESSARY_CONNECT_EN " (Error #3)", TESSARY_CONNECT_NL " (Error #3)"},
    {TESSARY_CONNECT_EN " (Error #4)", TESSARY_CONNECT_NL " (Error #4)"},
    {"Download failed (Error #5)", "Het ophalen is mislukt (Error #5)"},
    {"Download failed (Error #6)", "Het ophalen is mislukt (Error #6)"},
    {"Cannot find application {app}  (Error #7)", "Kan het programma {app} niet vinden (Error #7)"},
    {TESSARY_UPLOAD_EN " (Error #8)", TESSARY_UPLOAD_NL " (Error #8)"},
    {TESSARY_UPLOAD_EN " (Error #9)", TESSARY_UPLOAD_NL " (Error #9)"},
    {TESSARY_CONNECT_EN " (Error #10)", TESSARY_CONNECT_NL " (Error #10)"},
    {TESSARY_CONNECT_EN " (Error #11)", TESSARY_CONNECT_NL " (Error #11)"},
    {TESSARY_UPLOAD_EN " (Error #12)", TESSARY_UPLOAD_NL " (Error #12)"},
    {"Uploading has failed. Close this window, and re-edit the document from Tessary DMS.\n"
     "The local file will be opened. Close the file.\n"
     "When the uploading fails again, please contact your system administrator. (Error #13)",
     "Het uploaden naar Tessary is mislukt. Uw bestand is nu tijdelijk lokaal opgeslagen.\n"
     "Sluit dit venster en wijzig het bestand opnieuw vanuit Tessary DMS.\n"
     "Het lokale bestand wordt geopend. Sluit vervolgens het bestand.\n"
     "Indien het uploaden opnieuw mislukt, waarschuw dan uw systeembeheerder. (Fout #13)"},
}};

}  // namespace

// Numbers outside 1 to 13 throw RangeError instead of indexing out of bounds. Number 10 reads
// entry 9, which is the connect message ending in "(Error #10)". Every "{app}" in the chosen text
// is then replaced with `application`.
std::string NumberedMessage(Lang& lang, int number, const std::string& application) {
  if (number < 1 || number > static_cast<int>(kNumbered.size())) {
    throw RangeError("no message " + std::to_string(number));
  }
  const Numbered& m = kNumbered[number - 1];
  return ReplaceAll(lang.LangText(m.dutch, m.english), "{app}", application);
}

std::string FileInUseMessage(Lang& lang) {
  return lang.LangText(
      "Bestand kan niet worden geopend. Controleer of het bestand niet door een andere instantie van "
      "de transfer agent is geopend.",
      "File can not be opened. Check if the file is not opened by another instance of the transfer "
      "agent.");
}

// Both variants are built with the server and reason spliced in, and then Lang picks one of them.
std::string UntrustedServerMessage(Lang& lang, const std::string& server, const std::string& reason) {
  return lang.LangText(
      "De server " + server + " kon niet worden vertrouwd: zijn certificaat kon niet worden gecontroleerd (" +
          reason +
          "). Er is niets naar deze server verzonden. Gebruikt de server een eigen certificaatautoriteit, "
          "dan kan de beheerder die toevoegen met de instelling TlsCaFile.",
      "The server " + server + " could not be trusted: its certificate could not be verified (" + reason +
          "). Nothing was sent to this server. If the server uses a private certificate authority, an "
          "administrator can add it with the TlsCaFile setting.");
}

}  // namespace tessary
