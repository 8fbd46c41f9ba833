#pragma once
// The script table: the (name, value) pairs of a command script, numbered from 1 in the order of its
// text, at most 20,000 of them. Names compare exactly. Two pairs with one name are both kept and the
// later one answers: an index of the names makes every lookup take constant time.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessary {

inline constexpr size_t kScriptPairLimit = 20000;

class ScriptTable {
 public:
  struct Pair {
    std::string name;
    std::string value;
  };

  // Forgets every pair.
  void Clear();
  // Adds the next pair; the 20,001st is a range error.
  void Add(std::string name, std::string value);
  // The value of the last pair named `name`; "" when there is none, as for an empty value.
  const std::string& Lookup(const std::string& name) const;

  size_t Count() const { return pairs_.size(); }
  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
  std::unordered_map<std::string, size_t> last_;  // name -> index of its last pair
};

}  // namespace tessary
