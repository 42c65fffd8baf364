#include "server/persistence/queue/statement_spool.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/file.h"

namespace {

constexpr char kHeader[] = "PQTalSvr statement spool 2\n";
constexpr char kHeaderWithoutMarks[] = "PQTalSvr statement spool 1\n";

// Reads the decimal number in data[begin, end); false unless it is only
// digits and fits.
bool parseNumber(const std::string& data, size_t begin, size_t end, uint64_t& value) {
  if (begin == end || end - begin > 19) return false;
  value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (data[i] < '0' || data[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(data[i] - '0');
  }
  return true;
}

std::string systemError(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool writeStatementSpool(const std::string& path, const std::deque<QueuedStatement>& statements,
                         std::string& error) {
  const std::string dir = pqtal::platform::DirectoryOf(path);
  if (!pqtal::platform::MakeDirectories(dir, 0755, 0755)) {
    error = systemError("cannot create", dir);
    return false;
  }
  std::string data = kHeader;
  for (const QueuedStatement& statement : statements) {
    const std::string utf8 = statement.text.empty() ? std::string() : statement.text.ToUTF8();
    data += std::to_string(utf8.size());
    if (statement.attempt != 0) {
      data += ' ';
      data += std::to_string(statement.attempt);
    }
    data += '\n';
    data += utf8;
    data += '\n';
  }
  pqtal::platform::FileReplacement::Options options;
  options.new_file_mode = 0600;
  options.keep_mode_and_owner = false;
  return pqtal::platform::ReplaceFile(path, data, options, &error);
}

SpoolReadResult readStatementSpool(const std::string& path,
                                   std::deque<QueuedStatement>& statements) {
  pqtal::platform::FileStatus status;
  if (!pqtal::platform::GetFileStatus(path, &status)) {
    return errno == ENOENT || errno == ENOTDIR ? SpoolReadResult::kMissing : SpoolReadResult::kUnreadable;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return SpoolReadResult::kUnreadable;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return SpoolReadResult::kUnreadable;

  const size_t header_length = sizeof(kHeader) - 1;
  static_assert(sizeof(kHeader) == sizeof(kHeaderWithoutMarks), "headers differ in length only");
  const bool with_marks = data.compare(0, header_length, kHeader) == 0;
  if (!with_marks && data.compare(0, header_length, kHeaderWithoutMarks) != 0) {
    return SpoolReadResult::kDamaged;
  }
  size_t pos = header_length;
  while (pos < data.size()) {
    const size_t line_end = data.find('\n', pos);
    if (line_end == std::string::npos) return SpoolReadResult::kDamaged;
    const size_t space = with_marks ? data.find(' ', pos) : std::string::npos;
    const size_t length_end = space < line_end ? space : line_end;
    uint64_t length = 0;
    uint64_t attempt = 0;
    if (!parseNumber(data, pos, length_end, length) ||
        (length_end != line_end && (!parseNumber(data, length_end + 1, line_end, attempt) || attempt == 0))) {
      return SpoolReadResult::kDamaged;
    }
    const size_t text = line_end + 1;
    if (length > data.size() - text || data.size() - text - length < 1 ||
        data[text + length] != '\n') {
      return SpoolReadResult::kDamaged;
    }
    BvkStd::BWString statement(data.substr(text, length), BvkStd::BWString::kUtf8);
    if (length > 0 && statement.empty()) return SpoolReadResult::kDamaged;  // not UTF-8
    statements.emplace_back(std::move(statement), attempt);
    pos = text + length + 1;
  }
  return SpoolReadResult::kComplete;
}
