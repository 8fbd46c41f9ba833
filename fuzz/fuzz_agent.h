#pragma once
// The run's context for the fuzz targets that need one: real adapters, no settings (hives that do
// not exist read as empty, so nothing is logged), a headless screen that writes to /dev/null.
namespace tessary {

class Agent;

Agent& FuzzAgent();

}  // namespace tessary
