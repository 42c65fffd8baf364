// Conversions between the interface's WideText (a sequence of UTF-16 code
// units without terminator) and BWString.
//
// Every element becomes one character, a zero element included: a zero is
// text, not an end. The ORB has already put the elements into host byte
// order. An empty sequence is an empty string and the reverse.

#ifndef PQTAL_SERVER_REQUEST_WIDE_TEXT_H_
#define PQTAL_SERVER_REQUEST_WIDE_TEXT_H_

#include "common/string/bwstring.h"
#include "dorurInterface.hh"

namespace pqtal {

// Throws CORBA::BAD_PARAM for a length no request can carry (more code
// units than fit in the ORB's largest message).
BvkStd::BWString FromWideText(const WideText& text);

// Replaces the content of `out` by the code units of `text`.
void ToWideText(const std::u16string& text, WideText& out);
WideText ToWideText(const std::u16string& text);

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_WIDE_TEXT_H_
