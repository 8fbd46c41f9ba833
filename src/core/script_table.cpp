/*
 * Keeps script pairs in text order and a map from each name to the index of its latest pair, so
 * Lookup answers through the map.
 */
#include "core/script_table.h"

#include "base/exit.h"

namespace tessary {

void ScriptTable::Clear() {
  pairs_.clear();
  last_.clear();
}

void ScriptTable::Add(std::string name, std::string value) {
  if (pairs_.size() >= kScriptPairLimit) throw RangeError("more than 20000 pairs in the script");
  // The size before the push is the new pair's index. Overwriting the entry makes a repeated name
  // point to its latest pair.
  last_.insert_or_assign(name, pairs_.size());
  pairs_.push_back({std::move(name), std::move(value)});
}

const std::string& ScriptTable::Lookup(const std::string& name) const {
  static const std::string kNone;
  const auto it = last_.find(name);
  return it == last_.end() ? kNone : pairs_[it->second].value;
}

}  // namespace tessary
