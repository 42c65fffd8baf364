// Base64 with the standard alphabet, no line breaks.
//
// Decoding is strict: ASCII white space is skipped anywhere; every other
// character before the padding must be in the alphabet; "=" may follow only
// the second or third character of a group ("==" resp. "="), and only white
// space may follow the padding; input without padding must end on a whole
// group; the bits of the last character that do not complete a byte must be
// zero.

#ifndef PQTAL_COMMON_STRING_BASE64_H_
#define PQTAL_COMMON_STRING_BASE64_H_

#include <string>
#include <string_view>

namespace BvkStd {

std::string Base64Encode(std::string_view bytes);

// Returns false and leaves *bytes unchanged on malformed input.
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace BvkStd

#endif  // PQTAL_COMMON_STRING_BASE64_H_
