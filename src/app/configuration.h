#pragma once
// Configuration mode: the agent was started without a server build number.
namespace tessary {

class Agent;

// Shows the configuration dialog with the stored settings and returns once it was closed, which
// ends the agent.
void ShowConfigurationDialog(Agent& agent);

}  // namespace tessary
