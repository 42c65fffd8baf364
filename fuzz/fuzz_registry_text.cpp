// Feeds arbitrary bytes to the registry's text parser (the store files and
// the tool's export files), then checks that what it understood survives a
// round trip: the text written from the parsed keys parses without a single
// issue into keys that are written as the very same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/registry_text_format.h"

using pqtal::registry::kRootCount;
using pqtal::registry::ParsedText;
using pqtal::registry::ParseRegistryText;
using pqtal::registry::RegistryTextOf;
using pqtal::registry::Root;

namespace {

void checkRoundTrip(std::string_view input) {
  const ParsedText parsed = ParseRegistryText(input);
  for (int r = 0; r < kRootCount; ++r) {
    if (!parsed.roots[r]) continue;
    const std::string written = RegistryTextOf(static_cast<Root>(r), {}, *parsed.roots[r]);
    const ParsedText again = ParseRegistryText(written);
    if (!again.has_signature || !again.issues.empty() || !again.roots[r]) abort();
    if (RegistryTextOf(static_cast<Root>(r), {}, *again.roots[r]) != written) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(input);
  // The same lines behind the signature, so that the fuzzer reaches the
  // headings and values without first finding the signature by itself.
  checkRoundTrip(std::string(pqtal::registry::kTextSignature) + "\n" + input);
  return 0;
}
