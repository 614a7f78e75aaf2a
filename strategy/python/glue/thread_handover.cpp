#include "python/glue/thread_handover.hpp"

namespace velloran {

namespace nb = nanobind;

void ThreadHandover::offer() {
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  // The first offer only starts the clock; later ones release and re-take the lock.
  if (next_ != Clock::time_point{}) {
    nb::gil_scoped_release let_other_threads_run;
  }
  // Read at every release: the host may change the interval at any time.
  const double interval = nb::cast<double>(nb::module_::import_("sys").attr("getswitchinterval")());
  next_ = Clock::now() +
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * interval));
}

}  // namespace velloran
