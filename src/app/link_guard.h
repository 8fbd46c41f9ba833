#pragma once
// A run started through the `tessary:` browser link: any web page can write such a link, so the
// page, not the DMS, chooses the server and the command. Before such a run talks to a server the
// user has not trusted, or reads a script from a file the page may have put in Downloads, it asks
// or refuses.
namespace tessary {

class Agent;

// True when the agent's one parameter is a `tessary:` link.
bool StartedByLink(const Agent& agent);

// For a run started by the link: the server of the command line (slot 4) must be the `Server`
// setting or one of the `TrustedServers` setting (comma-separated); for another the user is asked
// once, and the answer OK adds it to `TrustedServers`. A local script must lie in the working folder;
// a new document ("n-office") is refused, as the page would choose the local files it sends.
// Cancel ends the run with nothing done; a refused script is a fatal error with a message.
void GuardLinkStart(Agent& agent);

}  // namespace tessary
