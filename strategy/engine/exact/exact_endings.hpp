// The final balances of a session: each ending's chance added to its cent,
// handed back in ascending order of the balance.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/exact/exact_cent_map.hpp"
#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

class Endings {
 public:
  void add(std::int64_t cents, double probability) { by_cent_.add(cents, probability); }
  std::size_t size() const { return by_cent_.size(); }

  /// (balance, probability) in ascending order of the balance; sorts in short
  /// runs between polls.
  std::vector<std::pair<double, double>> ascending(Ticker& ticker) const;

 private:
  CentMap by_cent_;
};

}  // namespace velloran::exact
