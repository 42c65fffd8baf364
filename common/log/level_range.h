// BLevelRange: the set of enabled DEBUG levels, parsed from a range text
// such as "2", "1-5" or "1-3,50-52".
//
// Parsing is lenient, as operators write these texts by hand: every
// character other than a digit, ',' or '-' is dropped first ("1 - 5" reads
// as "1-5"); each item is a number or two numbers joined by a hyphen; an
// item that ends in a hyphen ("7-") or a hyphen with no number before it
// adds nothing. A pair whose low end is above its high end enables nothing.
// Numbers above INT32_MAX count as INT32_MAX.
//
// A value type; not synchronised.

#ifndef PQTAL_COMMON_LOG_LEVEL_RANGE_H_
#define PQTAL_COMMON_LOG_LEVEL_RANGE_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "common/string/bwstring.h"

namespace BvkStd {

class BLevelRange {
 public:
  using Pair = std::pair<int32_t, int32_t>;  // inclusive (low, high)

  BLevelRange() = default;
  explicit BLevelRange(const BWString& text) { Set(text); }

  // Replaces the pairs by those of `text` and keeps the text.
  void Set(const BWString& text);

  // True when some pair has low <= level <= high.
  bool IsEnabled(int32_t level) const;
  // True when at least one pair is configured (even one that enables nothing).
  bool empty() const { return pairs_.empty(); }

  const BWString& Text() const { return text_; }
  const std::vector<Pair>& Pairs() const { return pairs_; }

  // Bit n is set when level n (0..63) is enabled. Lets a reader test the
  // common small levels without a lock.
  uint64_t LowLevelMask() const;
  // True when some level outside 0..63 is enabled.
  bool EnablesLevelsAbove63() const;

 private:
  BWString text_;
  std::vector<Pair> pairs_;
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_LOG_LEVEL_RANGE_H_
