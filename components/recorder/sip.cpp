#include "components/recorder/sip.h"

// oSIP's headers need these first.
#include <sys/time.h>

#include <ctime>

#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pqtal::recorder {
namespace {

void NoTrace(const char*, int, osip_trace_level_t, const char*, va_list) {}

void InitParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    parser_init();
    // Malformed traffic is expected on a monitoring port: no traces.
    osip_trace_initialize_func(TRACE_LEVEL0, &NoTrace);
    for (int level = TRACE_LEVEL0; level < END_TRACE_LEVEL; ++level) {
      osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
    }
  });
}

struct MessageDeleter {
  void operator()(osip_message_t* m) const { osip_message_free(m); }
};
struct SdpDeleter {
  void operator()(sdp_message_t* s) const { sdp_message_free(s); }
};

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

std::string UserOf(osip_uri_t* url) {
  return url != nullptr ? Text(url->username) : std::string();
}

bool ReadSdp(const char* body, Endpoint* out) {
  sdp_message_t* raw = nullptr;
  if (sdp_message_init(&raw) != 0) return false;
  std::unique_ptr<sdp_message_t, SdpDeleter> sdp(raw);
  if (sdp_message_parse(raw, body) != 0) return false;
  for (int i = 0; i < 16; ++i) {
    const char* media = sdp_message_m_media_get(raw, i);
    if (media == nullptr) break;
    if (std::strcmp(media, "audio") != 0) continue;
    const char* port_text = sdp_message_m_port_get(raw, i);
    const char* address = sdp_message_c_addr_get(raw, i, 0);
    if (address == nullptr) address = sdp_message_c_addr_get(raw, -1, 0);
    if (port_text == nullptr || address == nullptr) return false;
    char* end = nullptr;
    long port = std::strtol(port_text, &end, 10);
    if (end == port_text || port <= 0 || port > 65535) return false;  // 0: stream refused
    if (!ParseIpAddress(address, &out->address)) return false;
    static const IpAddress kZeroV4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    if (out->address == kZeroV4 || out->address == IpAddress{}) return false;  // on hold
    out->port = static_cast<uint16_t>(port);
    return true;
  }
  return false;
}

}  // namespace

constexpr int64_t kUnansweredIdleUs = 300LL * 1000000;
constexpr int64_t kAnsweredIdleUs = 4LL * 3600 * 1000000;

bool LooksLikeSip(const uint8_t* data, size_t size) {
  return size >= 12 && data[0] >= 'A' && data[0] <= 'Z';
}

bool ParseSip(const uint8_t* data, size_t size, SipInfo* out) {
  InitParser();
  osip_message_t* raw = nullptr;
  if (osip_message_init(&raw) != 0) return false;
  std::unique_ptr<osip_message_t, MessageDeleter> message(raw);
  if (osip_message_parse(raw, reinterpret_cast<const char*>(data), size) != 0) return false;

  *out = SipInfo();
  out->request = MSG_IS_REQUEST(raw);
  if (out->request) {
    out->method = Text(raw->sip_method);
  } else {
    out->status = raw->status_code;
    osip_cseq_t* cseq = osip_message_get_cseq(raw);
    if (cseq != nullptr) out->method = Text(cseq->method);
  }
  osip_call_id_t* call_id = osip_message_get_call_id(raw);
  osip_from_t* from = osip_message_get_from(raw);
  osip_to_t* to = osip_message_get_to(raw);
  if (call_id == nullptr || call_id->number == nullptr || from == nullptr || to == nullptr ||
      out->method.empty()) {
    return false;
  }
  out->call_id = Text(call_id->number);
  if (call_id->host != nullptr) out->call_id += "@" + Text(call_id->host);
  out->from_user = UserOf(from->url);
  out->to_user = UserOf(to->url);
  osip_generic_param_t* tag = nullptr;
  static char kTag[] = "tag";
  if (osip_generic_param_get_byname(&from->gen_params, kTag, &tag) == 0 && tag != nullptr) {
    out->from_tag = Text(tag->gvalue);
  }
  osip_contact_t* contact = nullptr;
  if (osip_message_get_contact(raw, 0, &contact) >= 0 && contact != nullptr) {
    out->contact_user = UserOf(contact->url);
  }

  osip_content_type_t* type = osip_message_get_content_type(raw);
  osip_body_t* body = nullptr;
  if (type != nullptr && type->type != nullptr && type->subtype != nullptr &&
      osip_strcasecmp(type->type, "application") == 0 &&
      osip_strcasecmp(type->subtype, "sdp") == 0 && osip_message_get_body(raw, 0, &body) >= 0 &&
      body != nullptr && body->body != nullptr) {
    out->has_media = ReadSdp(body->body, &out->media);
  }
  return true;
}

SipTracker::SipTracker(size_t max_calls) : max_calls_(max_calls) {}

void SipTracker::AddUser(Call::Party& party, const std::string& user) {
  if (user.empty() || party.users.size() >= 8) return;
  if (std::find(party.users.begin(), party.users.end(), user) == party.users.end()) {
    party.users.push_back(user);
  }
}

void SipTracker::AddMedia(Call& call, int party, const Endpoint& endpoint) {
  auto& media = call.party[party].media;
  if (std::find(media.begin(), media.end(), endpoint) == media.end()) {
    if (media.size() >= 8) return;
    media.push_back(endpoint);
  }
  // The newest announcement of an address wins, even over another call.
  routes_[endpoint] = Route{&call, party};
}

void SipTracker::End(const std::string& call_id) {
  auto it = calls_.find(call_id);
  if (it == calls_.end()) return;
  Call* call = it->second.get();
  for (const auto& party : call->party) {
    for (const Endpoint& endpoint : party.media) {
      auto route = routes_.find(endpoint);
      if (route != routes_.end() && route->second.call == call) routes_.erase(route);
    }
  }
  calls_.erase(it);
}

void SipTracker::Handle(const SipInfo& m, int64_t capture_us) {
  auto it = calls_.find(m.call_id);
  if (it == calls_.end()) {
    if (!m.request || m.method != "INVITE" || calls_.size() >= max_calls_) return;
    auto call = std::make_unique<Call>();
    call->call_id = m.call_id;
    call->caller_tag = m.from_tag;
    AddUser(call->party[0], m.from_user);
    AddUser(call->party[1], m.to_user);
    it = calls_.emplace(m.call_id, std::move(call)).first;
  }
  Call& call = *it->second;
  call.last_activity_us = capture_us;

  // Who sent the message: for a request its From side, for a response its
  // To side. Sides are told apart by the caller's From tag, or by user
  // part where tags are missing.
  bool from_is_caller = !call.caller_tag.empty() || !m.from_tag.empty()
                            ? m.from_tag == call.caller_tag
                            : std::find(call.party[0].users.begin(), call.party[0].users.end(),
                                        m.from_user) != call.party[0].users.end();
  int from_party = from_is_caller ? 0 : 1;
  int sender = m.request ? from_party : 1 - from_party;
  AddUser(call.party[from_party], m.from_user);
  AddUser(call.party[1 - from_party], m.to_user);
  AddUser(call.party[sender], m.contact_user);
  if (m.has_media) AddMedia(call, sender, m.media);

  if (m.request) {
    if (m.method == "BYE" || m.method == "CANCEL") End(m.call_id);
  } else if (m.method == "INVITE") {
    if (m.status >= 200 && m.status < 300) {
      call.answered = true;
    } else if (m.status >= 300 && !call.answered) {
      End(m.call_id);
    }
  }
}

SipTracker::Route SipTracker::Find(const Endpoint& endpoint) const {
  auto it = routes_.find(endpoint);
  return it != routes_.end() ? it->second : Route{};
}

void SipTracker::Expire(int64_t now_us) {
  std::vector<std::string> idle;
  for (const auto& [id, call] : calls_) {
    int64_t limit = call->answered ? kAnsweredIdleUs : kUnansweredIdleUs;
    if (now_us - call->last_activity_us > limit) idle.push_back(id);
  }
  for (const auto& id : idle) End(id);
}

}  // namespace pqtal::recorder
