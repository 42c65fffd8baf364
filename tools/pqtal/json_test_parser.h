// For tests: a strict JSON reader (RFC 8259), so that tests can tell that
// pqtal's JSON output is a valid document and read values back from it.
//
// The whole text must be one value with nothing but white space around
// it. Strings are decoded into UTF-16 code units (\uHHHH escapes as they
// are, raw UTF-8 decoded); object keys are kept as UTF-8.

#ifndef PQTAL_TOOLS_PQTAL_JSON_TEST_PARSER_H_
#define PQTAL_TOOLS_PQTAL_JSON_TEST_PARSER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pqtal::client::testing {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  // The member named `key` of an object, or nullptr.
  const JsonValue* Get(std::string_view key) const;

  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  bool is_integer = false;  // a number written without fraction or exponent
  int64_t integer = 0;      // its value, when is_integer
  std::u16string string;
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;
};

// False with *error saying where the text stops being JSON.
bool ParseJson(std::string_view text, JsonValue* out, std::string* error);

}  // namespace pqtal::client::testing

#endif  // PQTAL_TOOLS_PQTAL_JSON_TEST_PARSER_H_
