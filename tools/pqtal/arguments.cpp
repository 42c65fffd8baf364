#include "tools/pqtal/arguments.h"

#include <limits>
#include <set>
#include <stdexcept>

#include "common/string/utf8.h"

namespace pqtal::client {

namespace {

struct Range {
  int64_t min;
  int64_t max;
};

Range RangeOf(ParamType type) {
  switch (type) {
    case ParamType::kULong:
      return {0, std::numeric_limits<uint32_t>::max()};
    case ParamType::kLong:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case ParamType::kShort:
      return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case ParamType::kText:
      break;
  }
  return {0, 0};
}

}  // namespace

const char* ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::kULong:
      return "unsigned long";
    case ParamType::kLong:
      return "long";
    case ParamType::kShort:
      return "short";
    case ParamType::kText:
      return "WideText";
  }
  return "?";
}

bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* out) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return false;  // 18 digits cannot overflow int64
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ArgumentValues::Parse(const std::vector<ParamSpec>& params,
                           const std::vector<std::string>& words, ArgumentValues* out,
                           std::string* error) {
  ArgumentValues values;
  for (const ParamSpec& param : params) {
    if (param.type == ParamType::kText) {
      values.texts_[param.name] = u"";
    } else {
      values.numbers_[param.name] = 0;
    }
  }
  std::set<std::string, std::less<>> given;
  for (const std::string& word : words) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      *error = "argument \"" + word + "\" is not of the form name=value";
      return false;
    }
    const std::string name = word.substr(0, equals);
    const std::string_view value = std::string_view(word).substr(equals + 1);
    const ParamSpec* param = nullptr;
    for (const ParamSpec& candidate : params) {
      if (name == candidate.name) param = &candidate;
    }
    if (param == nullptr) {
      *error = params.empty() ? "unknown argument \"" + name + "\": the operation takes none"
                              : "unknown argument \"" + name + "\"";
      return false;
    }
    if (!given.insert(name).second) {
      *error = "argument \"" + name + "\" is given twice";
      return false;
    }
    if (param->type == ParamType::kText) {
      std::u16string text;
      if (!BvkStd::DecodeUtf8(value, &text)) {
        *error = "argument \"" + name + "\" is not valid UTF-8 text";
        return false;
      }
      values.texts_[name] = std::move(text);
      continue;
    }
    const Range range = RangeOf(param->type);
    int64_t number = 0;
    if (!ParseInteger(value, range.min, range.max, &number)) {
      *error = "argument \"" + name + "\": \"" + std::string(value) + "\" is not a decimal " +
               ParamTypeName(param->type) + " (" + std::to_string(range.min) + " to " +
               std::to_string(range.max) + ")";
      return false;
    }
    values.numbers_[name] = number;
  }
  *out = std::move(values);
  return true;
}

int64_t ArgumentValues::Number(std::string_view name) const {
  const auto found = numbers_.find(name);
  if (found == numbers_.end()) {
    throw std::logic_error("no numeric parameter " + std::string(name));
  }
  return found->second;
}

uint32_t ArgumentValues::ULong(std::string_view name) const {
  return static_cast<uint32_t>(Number(name));
}

int32_t ArgumentValues::Long(std::string_view name) const {
  return static_cast<int32_t>(Number(name));
}

int16_t ArgumentValues::Short(std::string_view name) const {
  return static_cast<int16_t>(Number(name));
}

const std::u16string& ArgumentValues::Text(std::string_view name) const {
  const auto found = texts_.find(name);
  if (found == texts_.end()) throw std::logic_error("no text parameter " + std::string(name));
  return found->second;
}

}  // namespace pqtal::client
