// Command script text, against the parse as first written (the rest of the text copied after every
// field): both must give the same pairs, and a lookup the last pair of its name. Only a SessionError
// (more than 20,000 pairs) may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/exit.h"
#include "core/agent.h"
#include "fuzz_agent.h"
#include "scripts/first_written_parse.h"
#include "scripts/script_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Agent& agent = FuzzAgent();
  int passes = 0;
  try {
    passes = ParseScript(agent, text);
  } catch (const SessionError&) {
    return 0;
  }
  int expected_passes = 0;
  const auto expected = testing::FirstWrittenParse(text, expected_passes);
  if (passes != expected_passes || agent.script.Count() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < expected.size(); ++i) {
    const ScriptTable::Pair& pair = agent.script.pairs()[i];
    if (pair.name != expected[i].first || pair.value != expected[i].second) __builtin_trap();
    if (pair.name.empty() || pair.name.find('*') != std::string::npos) __builtin_trap();
  }
  // The later of two pairs with one name answers.
  for (size_t i = expected.size(); i-- > 0;) {
    bool later = false;
    for (size_t k = i + 1; k < expected.size() && !later; ++k) later = expected[k].first == expected[i].first;
    if (!later && agent.script.Lookup(expected[i].first) != expected[i].second) __builtin_trap();
  }
  return 0;
}
