#include "tools/pqtal/output.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/string/utf8.h"
#include "idl/result_messages.h"

namespace pqtal::client {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%0*X", digits, value);
  return buffer;
}

// --- Text ------------------------------------------------------------------

// A table cell: its UTF-8 text and its width in characters.
struct Cell {
  std::string text;
  size_t width = 0;
};

void AppendAscii(Cell& cell, const std::string& ascii) {
  cell.text += ascii;
  cell.width += ascii.size();
}

// The text on one line: printable characters as UTF-8, everything that
// would break the line or the terminal escaped.
Cell TextCell(const std::u16string& text) {
  Cell cell;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    switch (unit) {
      case u'\n':
        AppendAscii(cell, "\\n");
        continue;
      case u'\r':
        AppendAscii(cell, "\\r");
        continue;
      case u'\t':
        AppendAscii(cell, "\\t");
        continue;
      default:
        break;
    }
    if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0)) {
      AppendAscii(cell, "\\x" + Hex(unit, 2));
    } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      BvkStd::AppendUtf8(std::u16string_view(text).substr(i, 2), &cell.text);
      cell.width += 1;
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendAscii(cell, "\\u" + Hex(unit, 4));
    } else {
      BvkStd::AppendUtf8(std::u16string_view(&text[i], 1), &cell.text);
      cell.width += 1;
    }
  }
  return cell;
}

std::string TimeText(int64_t seconds) {
  if (seconds == 0) return "0";
  return std::to_string(seconds) + " " + LocalIsoTime(seconds);
}

Cell FieldCell(const ReplyField& field);

Cell NestedCell(const std::vector<ReplyRecord>& records) {
  Cell cell;
  for (size_t r = 0; r < records.size(); ++r) {
    if (r > 0) AppendAscii(cell, "; ");
    const std::vector<ReplyField>& fields = records[r].fields;
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) AppendAscii(cell, ",");
      AppendAscii(cell, fields[f].name + "=");
      const Cell value = FieldCell(fields[f]);
      cell.text += value.text;
      cell.width += value.width;
    }
  }
  return cell;
}

Cell FieldCell(const ReplyField& field) {
  Cell cell;
  switch (field.kind) {
    case ReplyField::Kind::kNumber:
      AppendAscii(cell, std::to_string(field.number));
      break;
    case ReplyField::Kind::kTime:
      AppendAscii(cell, TimeText(field.number));
      break;
    case ReplyField::Kind::kText:
      cell = TextCell(field.text);
      break;
    case ReplyField::Kind::kRecords:
      cell = NestedCell(field.records);
      break;
  }
  return cell;
}

// Columns padded to their widest cell, two blanks apart; the last column is
// not padded.
void AppendTable(const std::vector<ReplyRecord>& records, std::string& out) {
  if (records.empty()) return;
  std::vector<std::vector<Cell>> rows;
  std::vector<Cell> header;
  for (const ReplyField& field : records.front().fields) {
    Cell cell;
    AppendAscii(cell, field.name);
    header.push_back(cell);
  }
  rows.push_back(std::move(header));
  for (const ReplyRecord& record : records) {
    std::vector<Cell> row;
    for (const ReplyField& field : record.fields) row.push_back(FieldCell(field));
    rows.push_back(std::move(row));
  }
  std::vector<size_t> widths;
  for (const std::vector<Cell>& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].width);
  }
  for (const std::vector<Cell>& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c].text;
      if (c + 1 < row.size()) line.append(widths[c] - row[c].width + 2, ' ');
    }
    out += line + "\n";
  }
}

std::string ResultLine(int code) {
  const std::string message = ResultMessageOf(code);
  return "result " + std::to_string(code) + ": " + (message.empty() ? "(no message)" : message) +
         "\n";
}

// --- JSON ------------------------------------------------------------------

void AppendJsonString(std::u16string_view text, std::string& out) {
  out += '"';
  for (const char16_t unit : text) {
    switch (unit) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        if (unit < 0x20 || unit >= 0x7F) {
          out += "\\u" + Hex(unit, 4);
        } else {
          out += static_cast<char>(unit);
        }
    }
  }
  out += '"';
}

// ASCII texts of our own (names, messages): every byte is one code unit.
void AppendJsonString(const std::string& ascii, std::string& out) {
  AppendJsonString(std::u16string(ascii.begin(), ascii.end()), out);
}

void AppendJsonFields(const std::vector<ReplyField>& fields, std::string& out);

void AppendJsonRecords(const std::vector<ReplyRecord>& records, std::string& out) {
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonFields(records[i].fields, out);
  }
  out += ']';
}

void AppendJsonFields(const std::vector<ReplyField>& fields, std::string& out) {
  out += '{';
  for (size_t i = 0; i < fields.size(); ++i) {
    const ReplyField& field = fields[i];
    if (i > 0) out += ',';
    AppendJsonString(field.name, out);
    out += ':';
    switch (field.kind) {
      case ReplyField::Kind::kNumber:
      case ReplyField::Kind::kTime:
        out += std::to_string(field.number);
        break;
      case ReplyField::Kind::kText:
        AppendJsonString(std::u16string_view(field.text), out);
        break;
      case ReplyField::Kind::kRecords:
        AppendJsonRecords(field.records, out);
        break;
    }
  }
  out += '}';
}

// The opening members shared by both JSON forms, without the closing brace.
std::string JsonHead(int code, const std::vector<ReplyField>& values,
                     const std::vector<ReplyRecord>& records) {
  std::string out = "{\"result\":" + std::to_string(code) + ",\"message\":";
  AppendJsonString(ResultMessageOf(code), out);
  out += ",\"values\":";
  AppendJsonFields(values, out);
  out += ",\"records\":";
  AppendJsonRecords(records, out);
  return out;
}

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::string ResultMessageOf(int code) {
  const char* message = ResultMessage(code);
  return message != nullptr ? message : "";
}

std::string LocalIsoTime(int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&time, &local) == nullptr) return "?";
  char buffer[64];
  if (strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &local) == 0) return "?";
  return buffer;
}

std::string FormatText(const Reply& reply) {
  std::string out = ResultLine(reply.result);
  for (const ReplyField& value : reply.values) {
    out += value.name + "=" + FieldCell(value).text + "\n";
  }
  if (!reply.records_name.empty() && reply.result == 0) {
    out += reply.records_name + ": " + std::to_string(reply.records.size()) + "\n";
    AppendTable(reply.records, out);
  }
  return out;
}

std::string FormatJson(const Reply& reply) {
  return JsonHead(reply.result, reply.values, reply.records) + "}\n";
}

std::string FormatLoadText(const LoadStats& stats) {
  std::string out = ResultLine(stats.first_failure);
  out += "calls=" + std::to_string(stats.calls) + " threads=" + std::to_string(stats.threads) +
         " seconds=" + Fixed(stats.seconds, 3) + " calls/s=" + Fixed(stats.CallsPerSecond(), 1) +
         "\n";
  for (const auto& [code, count] : stats.results) {
    out += "  result " + std::to_string(code) + ": " + std::to_string(count) + " calls\n";
  }
  if (stats.failed > 0) {
    out += "  no answer: " + std::to_string(stats.failed) + " calls (" + stats.failure + ")\n";
  }
  return out;
}

std::string FormatLoadJson(const LoadStats& stats) {
  std::string out = JsonHead(stats.first_failure, {}, {});
  out += ",\"load\":{\"calls\":" + std::to_string(stats.calls) +
         ",\"threads\":" + std::to_string(stats.threads) + ",\"seconds\":" +
         Fixed(stats.seconds, 6) + ",\"callsPerSecond\":" + Fixed(stats.CallsPerSecond(), 3) +
         ",\"results\":{";
  bool first = true;
  for (const auto& [code, count] : stats.results) {
    if (!first) out += ',';
    first = false;
    out += "\"" + std::to_string(code) + "\":" + std::to_string(count);
  }
  out += "},\"failed\":" + std::to_string(stats.failed);
  if (stats.failed > 0) {
    out += ",\"failure\":";
    AppendJsonString(stats.failure, out);
  }
  out += "}}\n";
  return out;
}

}  // namespace pqtal::client
