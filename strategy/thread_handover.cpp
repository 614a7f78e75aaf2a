#include "thread_handover.hpp"

namespace velloran {

namespace nb = nanobind;

void ThreadHandover::offer() {
  const Clock::time_point now = Clock::now();
  if (period_ == Clock::duration::zero()) {
    // Read once per computation: the host may change the interval between two.
    const double interval =
        nb::cast<double>(nb::module_::import_("sys").attr("getswitchinterval")());
    period_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * interval));
    next_ = now + period_;
    return;
  }
  if (now < next_) return;
  {
    nb::gil_scoped_release let_other_threads_run;
  }
  next_ = Clock::now() + period_;
}

}  // namespace velloran
