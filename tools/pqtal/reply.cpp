#include "tools/pqtal/reply.h"

#include <utility>

namespace pqtal::client {

ReplyField ReplyField::Number(std::string name, int64_t value) {
  ReplyField field;
  field.name = std::move(name);
  field.kind = Kind::kNumber;
  field.number = value;
  return field;
}

ReplyField ReplyField::Time(std::string name, int64_t value) {
  ReplyField field = Number(std::move(name), value);
  field.kind = Kind::kTime;
  return field;
}

ReplyField ReplyField::Text(std::string name, std::u16string value) {
  ReplyField field;
  field.name = std::move(name);
  field.kind = Kind::kText;
  field.text = std::move(value);
  return field;
}

ReplyField ReplyField::Records(std::string name, std::vector<ReplyRecord> value) {
  ReplyField field;
  field.name = std::move(name);
  field.kind = Kind::kRecords;
  field.records = std::move(value);
  return field;
}

}  // namespace pqtal::client
