#include "components/recorder/g711.h"

#include <array>

namespace pqtal::recorder {
namespace {

constexpr int16_t UlawValue(uint8_t code) {
  int u = ~code & 0xff;
  int t = ((u & 0x0f) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

constexpr int16_t AlawValue(uint8_t code) {
  int a = code ^ 0x55;
  int t = (a & 0x0f) << 4;
  int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

template <int16_t (*F)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = F(static_cast<uint8_t>(i));
  return table;
}

constexpr std::array<int16_t, 256> kUlaw = MakeTable<UlawValue>();
constexpr std::array<int16_t, 256> kAlaw = MakeTable<AlawValue>();

int Segment(int value, const int* ends) {
  for (int i = 0; i < 8; ++i) {
    if (value <= ends[i]) return i;
  }
  return 8;
}

}  // namespace

int16_t DecodeUlaw(uint8_t code) { return kUlaw[code]; }
int16_t DecodeAlaw(uint8_t code) { return kAlaw[code]; }

void DecodeG711(uint8_t payload_type, const uint8_t* in, size_t count, int16_t* out,
                size_t stride) {
  const int16_t* table = payload_type == kPayloadPcma ? kAlaw.data() : kUlaw.data();
  for (size_t i = 0; i < count; ++i) out[i * stride] = table[in[i]];
}

uint8_t EncodeUlaw(int16_t sample) {
  static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int pcm = sample >> 2;
  int mask = 0xFF;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  }
  if (pcm > 8159) pcm = 8159;
  pcm += 0x84 >> 2;
  int segment = Segment(pcm, kEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int value = (segment << 4) | ((pcm >> (segment + 1)) & 0xF);
  return static_cast<uint8_t>(value ^ mask);
}

uint8_t EncodeAlaw(int16_t sample) {
  static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int pcm = sample >> 3;
  int mask = 0xD5;
  if (pcm < 0) {
    mask = 0x55;
    pcm = -pcm - 1;
  }
  int segment = Segment(pcm, kEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int value = segment << 4;
  value |= segment < 2 ? (pcm >> 1) & 0xF : (pcm >> segment) & 0xF;
  return static_cast<uint8_t>(value ^ mask);
}

}  // namespace pqtal::recorder
