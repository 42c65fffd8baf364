// The two forms in which pqtal shows an answer.
//
// Text, for people:
//   result <code>: <message>
//   <name>=<value>                 one line per out value
//   <records name>: <count>        for operations that return a sequence
//   <aligned table>                header of the record's field names
// Times are shown as the number and the local time ("1700000000
// 2023-11-14T22:13:20"); 0 stays "0" (no time). Texts appear as UTF-8 with
// control characters and unpaired surrogates written as \n, \r, \t, \xHH
// or \uHHHH, so every record stays on one line. Nested records (the states
// of a team member) are written in one cell as
// "name=value,name=value; name=value,...".
//
// JSON, for programs: one document
//   {"result":0,"message":"Success.","values":{...},"records":[{...}]}
// with numbers as numbers (times too) and every text escaped to ASCII
// (\uHHHH per UTF-16 code unit), so any WideText, unpaired surrogates
// included, survives. "records" is [] for operations without a sequence.
//
// The message of a code is its text in resultMessages; codes outside the
// table or with an empty entry have none ("(no message)" in text, "" in
// JSON).

#ifndef PQTAL_TOOLS_PQTAL_OUTPUT_H_
#define PQTAL_TOOLS_PQTAL_OUTPUT_H_

#include <cstdint>
#include <string>

#include "tools/pqtal/load_stats.h"
#include "tools/pqtal/reply.h"

namespace pqtal::client {

// resultMessages' text for `code`, or "" when it has none.
std::string ResultMessageOf(int code);

// Local time as "YYYY-MM-DDTHH:MM:SS".
std::string LocalIsoTime(int64_t seconds);

std::string FormatText(const Reply& reply);
std::string FormatJson(const Reply& reply);

// For repeated calls: the result line, then the count, time and rate and
// the number of calls per result code; in JSON the same under "load".
std::string FormatLoadText(const LoadStats& stats);
std::string FormatLoadJson(const LoadStats& stats);

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_OUTPUT_H_
