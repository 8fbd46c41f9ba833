#pragma once
// Configuration mode: the agent was started without a server build number.
#include <string>

namespace tessary {

class Agent;

// The settings a user or administrator configures, as "name=value" lines; secrets are masked.
std::string ConfigurationText(Agent& agent);

}  // namespace tessary
