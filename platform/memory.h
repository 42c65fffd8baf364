// The process's heap and the operating system.

#ifndef PQTAL_PLATFORM_MEMORY_H_
#define PQTAL_PLATFORM_MEMORY_H_

namespace pqtal::platform {

// Hands the pages of freed heap memory back to the operating system (every
// allocator arena, also pages in the middle of a heap), so that a burst of
// short-lived allocations, such as the rows of a long read, does not stay
// resident for the life of the process. Costs a walk over the free lists:
// for after such a burst, not for a hot path. Thread-safe.
void ReleaseFreedMemory();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_MEMORY_H_
