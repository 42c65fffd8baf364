// SIP messages and G.711 RTP packets of a call, made from scratch: used by
// the call player, the tests and the benchmark.

#ifndef PQTAL_COMPONENTS_RECORDER_CALL_BUILDER_H_
#define PQTAL_COMPONENTS_RECORDER_CALL_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "components/recorder/packet.h"

namespace pqtal::recorder {

Endpoint MakeEndpoint(const std::string& address, uint16_t port);

struct SipParty {
  std::string user;
  Endpoint signalling;  // where its SIP comes from
  Endpoint media;       // its RTP address (the SDP)
};

// A SIP message with CRLF line ends and the right Content-Length; an SDP
// body for `media` when `with_sdp`.
std::vector<uint8_t> SipRequest(const std::string& method, const std::string& call_id,
                                const SipParty& from, const std::string& from_tag,
                                const SipParty& to, const std::string& to_tag, int cseq,
                                bool with_sdp, uint8_t payload_type = 0);
std::vector<uint8_t> SipResponse(int status, const std::string& method,
                                 const std::string& call_id, const SipParty& from,
                                 const std::string& from_tag, const SipParty& to,
                                 const std::string& to_tag, int cseq, bool with_sdp,
                                 uint8_t payload_type = 0);

// An RTP packet of 20 ms (160 samples) of a sine tone whose phase follows
// the sample index `sample` (so a stream is one continuous tone).
std::vector<uint8_t> ToneRtp(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                             uint32_t ssrc, double frequency, int64_t sample,
                             bool marker = false);
// An RTP packet of 160 linear samples encoded with the payload type's law.
std::vector<uint8_t> AudioRtp(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                              uint32_t ssrc, const int16_t* samples, bool marker = false);
// Raw RTP with a given payload.
std::vector<uint8_t> RtpBytes(uint8_t payload_type, uint16_t sequence, uint32_t timestamp,
                              uint32_t ssrc, const std::vector<uint8_t>& payload,
                              bool marker = false);

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_CALL_BUILDER_H_
