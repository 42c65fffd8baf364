// The named arguments of one operation: "name=value" words checked against
// the operation's parameters and turned into typed values.
//
// Names are the IDL parameter names, matched exactly; each may be given
// once. A parameter that is not given takes 0 or the empty text. Numbers
// are decimal, with a leading '-' only for the signed types, and must lie
// in the range of the IDL type. Texts are UTF-8 on the command line and
// are kept as UTF-16 code units, the form WideText carries.

#ifndef PQTAL_TOOLS_PQTAL_ARGUMENTS_H_
#define PQTAL_TOOLS_PQTAL_ARGUMENTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pqtal::client {

enum class ParamType { kULong, kLong, kShort, kText };

struct ParamSpec {
  const char* name;
  ParamType type;
};

// The IDL spelling of the type: "unsigned long", "long", "short", "WideText".
const char* ParamTypeName(ParamType type);

// Parses a decimal integer (optional '-', then digits, nothing else) that
// lies in [min, max]. False for anything else, overflow included.
bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* out);

class ArgumentValues {
 public:
  // Fills *out from `words`; false with a one-line *error for an unknown
  // name, a word without '=', a repeated name, a number out of range or
  // text that is not UTF-8.
  static bool Parse(const std::vector<ParamSpec>& params, const std::vector<std::string>& words,
                    ArgumentValues* out, std::string* error);

  // The value of a parameter of the list given to Parse; any other name is
  // a fault of the caller (std::logic_error).
  uint32_t ULong(std::string_view name) const;
  int32_t Long(std::string_view name) const;
  int16_t Short(std::string_view name) const;
  const std::u16string& Text(std::string_view name) const;

 private:
  int64_t Number(std::string_view name) const;

  std::map<std::string, int64_t, std::less<>> numbers_;
  std::map<std::string, std::u16string, std::less<>> texts_;
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_ARGUMENTS_H_
