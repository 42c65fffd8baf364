#include "platform/memory.h"

#include <malloc.h>

namespace pqtal::platform {

void ReleaseFreedMemory() {
  // glibc: returns the top of every arena and advises away whole free pages
  // inside them.
  malloc_trim(0);
}

}  // namespace pqtal::platform
