// sqlLiteral: the one way a text value becomes part of a statement.
//
// The value is written between single quotes with every single quote
// inside it doubled, and nothing else escaped, so that no value can end the
// literal on SQL Server, on SQLite, or on PostgreSQL running with
// standard_conforming_strings on (which PQTalDB ensures): a backslash is an
// ordinary character there.
//
// Statements travel to the driver as a zero-terminated UTF-8 text, so two
// kinds of code unit are replaced by U+FFFD (the replacement character)
// instead of being passed on:
//   - U+0000, which would cut the statement in the middle of the literal
//     (and which PostgreSQL cannot store in text at all);
//   - a surrogate half without its partner, which has no UTF-8 form that
//     the engines accept.
// Surrogate pairs (text outside the Basic Multilingual Plane, such as
// emoji) are kept as they are.
//
//   BWString sql = Format(u"UPDATE t SET c = %s WHERE id = %u",
//                         sqlLiteral(value).c_str(), id);

#ifndef PQTAL_SERVER_PERSISTENCE_DB_SQL_LITERAL_H_
#define PQTAL_SERVER_PERSISTENCE_DB_SQL_LITERAL_H_

#include <string_view>

#include "common/string/bwstring.h"

// The quoted literal of `text`, quotes included.
BvkStd::BWString sqlLiteral(std::u16string_view text);

#endif  // PQTAL_SERVER_PERSISTENCE_DB_SQL_LITERAL_H_
