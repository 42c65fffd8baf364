// G.711 µ-law and A-law: decoding through 256-entry tables, and encoding
// (used by the call player and the tests).

#ifndef PQTAL_COMPONENTS_RECORDER_G711_H_
#define PQTAL_COMPONENTS_RECORDER_G711_H_

#include <cstddef>
#include <cstdint>

namespace pqtal::recorder {

// RTP payload types of the two laws.
inline constexpr uint8_t kPayloadPcmu = 0;
inline constexpr uint8_t kPayloadPcma = 8;

// Decodes `count` bytes of payload type `payload_type` (0 or 8) into
// linear 16-bit samples, written `stride` samples apart.
void DecodeG711(uint8_t payload_type, const uint8_t* in, size_t count, int16_t* out,
                size_t stride);

uint8_t EncodeUlaw(int16_t sample);
uint8_t EncodeAlaw(int16_t sample);
int16_t DecodeUlaw(uint8_t code);
int16_t DecodeAlaw(uint8_t code);

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_G711_H_
