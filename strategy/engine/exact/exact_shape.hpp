// The shape of a group: its states' kinds, successors and chances to climb,
// which are all its components and the equations of its visits depend on.
// With whole-cent stakes, the groups at successive highs have the same shape.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/exact/exact_chain.hpp"

namespace velloran::exact {

class Shape {
 public:
  bool matches(const Chain& group) const {
    return kept_ && group.kind == kind_ && group.next == next_ && group.up == up_;
  }

  void keep(const Chain& group) {
    kept_ = true;
    kind_ = group.kind;
    next_ = group.next;
    up_ = group.up;
  }

 private:
  bool kept_ = false;
  std::vector<Kind> kind_;
  std::vector<std::array<std::uint32_t, 2>> next_;
  std::unordered_map<std::uint32_t, double> up_;
};

}  // namespace velloran::exact
