#include "common/log/level_range.h"

#include <algorithm>
#include <limits>

namespace BvkStd {
namespace {

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The decimal number starting at `start`, up to the first non-digit.
int32_t ReadNumber(const std::u16string& text, size_t start) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (size_t i = start; i < text.size() && IsDigit(text[i]); ++i) {
    value = std::min(kMax, value * 10 + (text[i] - u'0'));
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void BLevelRange::Set(const BWString& text) {
  text_ = text;
  pairs_.clear();

  std::u16string kept;
  kept.reserve(text.size());
  for (char16_t ch : text) {
    if (IsDigit(ch) || ch == u',' || ch == u'-') kept.push_back(ch);
  }

  enum class State { kBetweenItems, kInNumber, kAfterHyphen };
  State state = State::kBetweenItems;
  size_t low_start = 0;
  size_t high_start = 0;
  auto complete_pair = [&] {
    pairs_.emplace_back(ReadNumber(kept, low_start), ReadNumber(kept, high_start));
  };

  for (size_t i = 0; i < kept.size(); ++i) {
    const char16_t ch = kept[i];
    if (IsDigit(ch)) {
      if (state == State::kBetweenItems) {
        low_start = high_start = i;
      } else if (state == State::kAfterHyphen) {
        high_start = i;
      }
      state = State::kInNumber;
    } else if (ch == u'-') {
      if (state == State::kInNumber) state = State::kAfterHyphen;
    } else {  // ','
      if (state == State::kInNumber) complete_pair();
      state = State::kBetweenItems;
    }
  }
  if (state == State::kInNumber) complete_pair();
}

bool BLevelRange::IsEnabled(int32_t level) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [level](const Pair& pair) {
    return pair.first <= level && level <= pair.second;
  });
}

uint64_t BLevelRange::LowLevelMask() const {
  uint64_t mask = 0;
  for (const Pair& pair : pairs_) {
    const int32_t low = std::max(pair.first, 0);
    const int32_t high = std::min(pair.second, 63);
    for (int32_t level = low; level <= high; ++level) mask |= uint64_t{1} << level;
  }
  return mask;
}

bool BLevelRange::EnablesLevelsAbove63() const {
  return std::any_of(pairs_.begin(), pairs_.end(), [](const Pair& pair) {
    return pair.second > 63 && pair.first <= pair.second;
  });
}

}  // namespace BvkStd
