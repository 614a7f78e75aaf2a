// The capped session solved one group of pairs at a time, as the uncapped
// chain is (exact_chain.hpp): a group is the pairs that share a running high,
// entered only at its entry (the balance at the high, the fresh stake, no
// losses seen) and left only for higher groups. Each group's pairs reachable
// within the cap are walked once into an indexed graph, in the order of the
// spins they are first reached at, and the chance is stepped over that graph
// from the group's first entry to the cap, touching only the pairs reachable
// by then; what leaves for a higher group is that group's inflow, spin by spin.
//
// The work (pairs and exits stepped, summed over the spins, and pairs built)
// is counted first, group by group in the memory of one group, and a cap past
// kMaxCappedWork is refused before any chance is stepped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exact/exact_capped.hpp"

namespace velloran::exact {

/// The odds of the capped session of `settings`; `at_line(k, odds)` is handed
/// the odds of the same session with goal line lines[k] (ascending, none above
/// the chain's own) as soon as the walk reaches it. Lines whose own solve would
/// pass kMaxCappedWork are not handed out; the chain's own odds are returned
/// when it is within the work, and TooLarge is thrown otherwise (after handing
/// out the lines within it).
CappedOdds capped_by_groups(const Settings& settings, double wait, std::uint64_t max_spins,
                            const std::vector<double>& lines,
                            const std::function<void(std::size_t, CappedOdds)>& at_line,
                            const Poll& cancelled);

}  // namespace velloran::exact
