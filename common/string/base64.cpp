#include "common/string/base64.h"

#include <cstdint>

namespace BvkStd {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kInvalid = -1;
constexpr int kSpace = -2;
constexpr int kPad = -3;

struct DecodeTable {
  int8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kInvalid;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) value[static_cast<unsigned char>(c)] = kSpace;
    value[static_cast<unsigned char>('=')] = kPad;
  }
};

constexpr DecodeTable kDecode;

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
    out.push_back(kAlphabet[v & 0x3F]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = p[i] << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  std::string decoded;
  decoded.reserve(text.size() / 4 * 3);
  uint32_t group = 0;  // bits of the current group, six per character
  int in_group = 0;    // characters of the current group seen so far
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const int v = kDecode.value[static_cast<unsigned char>(text[i])];
    if (v == kSpace) continue;
    if (v == kInvalid) return false;
    if (v == kPad) break;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++in_group == 4) {
      decoded.push_back(static_cast<char>(group >> 16));
      decoded.push_back(static_cast<char>((group >> 8) & 0xFF));
      decoded.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      in_group = 0;
    }
  }
  if (i == text.size()) {
    // No padding: only a whole group may end the text.
    if (in_group != 0) return false;
    *bytes = std::move(decoded);
    return true;
  }
  // text[i] is the first '='.
  auto skip_space = [&](size_t from) {
    while (from < text.size() && kDecode.value[static_cast<unsigned char>(text[from])] == kSpace) ++from;
    return from;
  };
  if (in_group == 2) {
    const size_t second = skip_space(i + 1);
    if (second == text.size() || text[second] != '=') return false;
    i = second;
    if (group & 0x0F) return false;  // left-over bits must be zero
    decoded.push_back(static_cast<char>(group >> 4));
  } else if (in_group == 3) {
    if (group & 0x03) return false;
    decoded.push_back(static_cast<char>(group >> 10));
    decoded.push_back(static_cast<char>((group >> 2) & 0xFF));
  } else {
    return false;  // "=" after zero or one character of a group
  }
  if (skip_space(i + 1) != text.size()) return false;  // only white space after padding
  *bytes = std::move(decoded);
  return true;
}

}  // namespace BvkStd
