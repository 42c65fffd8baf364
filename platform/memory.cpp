#include "platform/memory.h"

#include <malloc.h>

namespace pqtal::platform {

void ReleaseFreedMemory() {
  // glibc: returns the free top of the main arena and advises away whole
  // free pages inside every arena (the free end of a thread's own heap is
  // left alone: see ReturnFreedMemoryPromptly).
  malloc_trim(0);
}

void ReturnFreedMemoryPromptly() {
  mallopt(M_MXFAST, 0);
  // Fixed values also keep glibc from raising them by itself.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

}  // namespace pqtal::platform
