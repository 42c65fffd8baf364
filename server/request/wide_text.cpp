#include "server/request/wide_text.h"

#include <cstdlib>

#include "idl/giop_limits.h"

namespace pqtal {

BvkStd::BWString FromWideText(const WideText& text) {
  const CORBA::ULong count = text.length();
  // A text longer than a whole request can carry did not come from a
  // client: a malformed request can leave the ORB with such a length.
  // Copying it would take gigabytes of memory.
  static const unsigned long kMaxUnits = std::strtoul(kGiopMaxMessageBytes, nullptr, 10) / 2;
  if (count > kMaxUnits) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  std::u16string result(count, u'\0');
  for (CORBA::ULong i = 0; i < count; ++i) result[i] = static_cast<char16_t>(text[i]);
  return BvkStd::BWString(std::move(result));
}

void ToWideText(const std::u16string& text, WideText& out) {
  out.length(static_cast<CORBA::ULong>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    out[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::UShort>(text[i]);
  }
}

WideText ToWideText(const std::u16string& text) {
  WideText out;
  ToWideText(text, out);
  return out;
}

}  // namespace pqtal
