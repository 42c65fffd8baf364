#include "common/string/bpath.h"


#include "common/string/code_page.h"

namespace BvkStd {
namespace {

char16_t NarrowSeparator(char separator) {
  const std::u16string wide = AnsiToWide(std::string_view(&separator, 1));
  return wide.empty() ? BPath::kSeparator : wide[0];
}

}  // namespace

BPath::BPath(BWString text, char16_t separator) : text_(std::move(text)), separator_(separator) {}
BPath::BPath(const char16_t* text, char16_t separator) : text_(text), separator_(separator) {}
BPath::BPath(const char* narrow, char separator)
    : text_(narrow, BWString::kAnsi), separator_(NarrowSeparator(separator)) {}
BPath::BPath(const std::string& narrow, char separator) : BPath(narrow.c_str(), separator) {}

void BPath::Join(const BWString& name) {
  if (text_.empty() || text_ == u".") {
    text_ = name;
    return;
  }
  text_ += separator_;
  text_ += name;
}

void BPath::Join(const BPath& name) {
  if (text_.empty() || text_ == u".") {
    text_ = name.text_;
    separator_ = name.separator_;
    return;
  }
  Join(name.text_);
}

BPath BPath::Directory() const {
  const size_t last = text_.rfind(separator_);
  if (last == std::u16string::npos) return BPath(BWString(u"."), kSeparator);
  return BPath(BWString(text_.substr(0, last)), kSeparator);
}

BWString BPath::FileName(const BWString& extension) const {
  if (text_.empty()) return BWString(u".");
  const size_t last = text_.rfind(separator_);
  BWString component = last == std::u16string::npos ? text_ : BWString(text_.substr(last + 1));
  if (!extension.empty()) {
    const size_t at = component.rfind(extension);
    if (at != std::u16string::npos) component.erase(at == 0 ? 0 : at - 1);
  }
  return component;
}

BWString BPath::Extension() const {
  const size_t dot = text_.rfind(u'.');
  if (dot == std::u16string::npos) return BWString();
  return BWString(text_.substr(dot + 1));
}

}  // namespace BvkStd
