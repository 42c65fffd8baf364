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

// Sets the allocator to give memory freed in any thread back to the
// operating system as it is freed: small blocks merge with their free
// neighbours at once (no fast bins), a free stretch of more than 1 MiB at
// the end of a heap is returned, and blocks of 4 MiB and more are mapped on
// their own. glibc otherwise raises these limits as a process frees large
// blocks, and never returns the free end of a thread's own heap through
// ReleaseFreedMemory, so a burst of small allocations on a short-lived
// thread (a database driver's whole result) would stay resident for the
// life of the process. Call first thing in main, before any thread exists.
void ReturnFreedMemoryPromptly();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_MEMORY_H_
