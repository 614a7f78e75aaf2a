// The interpreter's recursion limit counts levels, not bytes: in a thread
// started with a small stack (threading.stack_size), re-entry through the
// host can use the whole stack long before the limit is reached. Entry points
// therefore also check the stack itself.
#pragma once

namespace velloran {

/// Raises RecursionError when little of the calling thread's stack is left.
void require_stack_room();

}  // namespace velloran
