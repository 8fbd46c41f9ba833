#pragma once
// The session driver: runs once per process, from the captured command line to the end of the run.
namespace tessary {

class Agent;

void DoItAll(Agent& agent);

}  // namespace tessary
