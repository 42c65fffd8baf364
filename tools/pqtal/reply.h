// Reply: what one call of a dorurInterface operation answered, in a form
// that the output functions can show without knowing the interface.
//
// A reply holds the result code, the operation's out values and, for the
// operations that return a sequence, its elements as records. Each value
// or record member is a named field: a number, a time (seconds since 1970
// UTC, shown also as local time), a text (UTF-16 code units exactly as
// received, so nothing is lost before output), or nested records (the
// per-state statistics of a team member). Field names are the IDL names.
//
// Out values and records are filled only when the result is 0: the
// interface gives them no meaning otherwise.

#ifndef PQTAL_TOOLS_PQTAL_REPLY_H_
#define PQTAL_TOOLS_PQTAL_REPLY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pqtal::client {

struct ReplyRecord;

struct ReplyField {
  enum class Kind { kNumber, kTime, kText, kRecords };

  static ReplyField Number(std::string name, int64_t value);
  static ReplyField Time(std::string name, int64_t value);
  static ReplyField Text(std::string name, std::u16string value);
  static ReplyField Records(std::string name, std::vector<ReplyRecord> value);

  std::string name;
  Kind kind = Kind::kNumber;
  int64_t number = 0;                // kNumber, kTime
  std::u16string text;               // kText
  std::vector<ReplyRecord> records;  // kRecords
};

struct ReplyRecord {
  std::vector<ReplyField> fields;
};

struct Reply {
  int16_t result = 0;
  std::vector<ReplyField> values;
  // The name of the operation's out sequence ("records", "states",
  // "stats"); empty for operations that return none.
  std::string records_name;
  std::vector<ReplyRecord> records;
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_REPLY_H_
