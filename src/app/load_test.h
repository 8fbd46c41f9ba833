#pragma once
// The load test: a series of folder listings against the server, with a report of how many
// returned something.
namespace tessary {

class Agent;

void LoadTest(Agent& agent, bool with_file);

}  // namespace tessary
