// Random bytes from the kernel's generator, for secrets such as session
// tokens.

#ifndef PQTAL_PLATFORM_RANDOM_H_
#define PQTAL_PLATFORM_RANDOM_H_

#include <cstddef>
#include <string>

namespace pqtal::platform {

// Fills `buffer` with `size` random bytes (getrandom, going on after short
// reads and interruptions). False with errno when the kernel refuses.
bool RandomBytes(void* buffer, size_t size);

// `bytes` random bytes as lower-case hexadecimal text (2 * bytes
// characters); empty when the kernel refuses.
std::string RandomHex(size_t bytes);

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_RANDOM_H_
