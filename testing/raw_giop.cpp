#include "testing/raw_giop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace pqtal::testing {

void CdrWriter::Align(size_t boundary) {
  while (bytes_.size() % boundary != 0) bytes_.push_back(0);
}

void CdrWriter::UShort(uint16_t value) {
  Align(2);
  bytes_.push_back(value & 0xff);
  bytes_.push_back(value >> 8);
}

void CdrWriter::ULong(uint32_t value) {
  Align(4);
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back((value >> shift) & 0xff);
}

void CdrWriter::String(const std::string& text) {
  ULong(static_cast<uint32_t>(text.size() + 1));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
}

void CdrWriter::OctetSequence(const Bytes& octets) {
  ULong(static_cast<uint32_t>(octets.size()));
  Raw(octets);
}

namespace {

// Reads CDR from a byte range whose alignment origin is `origin`.
class CdrReader {
 public:
  CdrReader(const uint8_t* data, size_t size, bool little_endian)
      : data_(data), size_(size), little_(little_endian) {}
  void Align(size_t boundary) { position_ = (position_ + boundary - 1) / boundary * boundary; }
  uint8_t Octet() {
    Need(1);
    return data_[position_++];
  }
  uint16_t UShort() {
    Align(2);
    Need(2);
    const uint8_t* p = data_ + position_;
    position_ += 2;
    return little_ ? (p[0] | p[1] << 8) : (p[1] | p[0] << 8);
  }
  uint32_t ULong() {
    Align(4);
    Need(4);
    const uint8_t* p = data_ + position_;
    position_ += 4;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{little_ ? p[i] : p[3 - i]} << (8 * i);
    return value;
  }
  Bytes Octets(size_t count) {
    Need(count);
    Bytes result(data_ + position_, data_ + position_ + count);
    position_ += count;
    return result;
  }
  std::string String() {
    const uint32_t length = ULong();
    Bytes raw = Octets(length);
    return std::string(raw.begin(), raw.end() - (length > 0 ? 1 : 0));
  }
  size_t position() const { return position_; }
  void Skip(size_t count) {
    Need(count);
    position_ += count;
  }

 private:
  void Need(size_t count) const {
    if (position_ + count > size_) throw std::runtime_error("CDR data too short");
  }
  const uint8_t* data_;
  size_t size_;
  bool little_;
  size_t position_ = 0;
};

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

bool ReadExactly(int fd, uint8_t* buffer, size_t count, int timeout_ms) {
  size_t done = 0;
  while (done < count) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, timeout_ms) <= 0) return false;
    const ssize_t got = recv(fd, buffer + done, count - done, 0);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

Bytes ObjectKeyFromReference(const std::string& reference) {
  if (reference.rfind("IOR:", 0) != 0) throw std::runtime_error("not a stringified IOR");
  const Bytes ior = FromHex(reference.substr(4));
  CdrReader reader(ior.data(), ior.size(), ior.at(0) == 1);
  reader.Octet();  // byte order
  reader.String();  // type id
  const uint32_t profiles = reader.ULong();
  for (uint32_t i = 0; i < profiles; ++i) {
    const uint32_t tag = reader.ULong();
    const uint32_t length = reader.ULong();
    const Bytes profile = reader.Octets(length);
    if (tag != 0) continue;  // not IIOP
    // An encapsulation: its own byte order and alignment origin.
    CdrReader body(profile.data(), profile.size(), profile.at(0) == 1);
    body.Octet();
    body.Octet();  // IIOP major
    body.Octet();  // IIOP minor
    body.String();  // host
    body.UShort();  // port
    const uint32_t key_length = body.ULong();
    return body.Octets(key_length);
  }
  throw std::runtime_error("no IIOP profile");
}

void BeginRequest(CdrWriter& writer, uint32_t request_id, const Bytes& object_key,
                  const std::string& operation) {
  writer.Raw({'G', 'I', 'O', 'P', 1, 0, 1 /* little-endian */, 0 /* Request */, 0, 0, 0, 0});
  writer.ULong(0);  // no service contexts
  writer.ULong(request_id);
  writer.Octet(1);  // response expected
  writer.OctetSequence(object_key);
  writer.String(operation);
  writer.OctetSequence({});  // requesting principal
}

void FinishMessage(CdrWriter& writer) {
  Bytes& bytes = writer.bytes();
  const uint32_t size = static_cast<uint32_t>(bytes.size() - 12);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = (size >> (8 * i)) & 0xff;
}

int ConnectLoopback(int port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<Bytes> SplitGiopMessages(const Bytes& stream) {
  std::vector<Bytes> messages;
  size_t at = 0;
  while (stream.size() - at >= 12 && std::memcmp(stream.data() + at, "GIOP", 4) == 0) {
    CdrReader size_reader(stream.data() + at + 8, 4, (stream[at + 6] & 1) != 0);
    const size_t size = 12 + size_reader.ULong();
    if (stream.size() - at < size) break;
    messages.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return messages;
}

GiopCaptureProxy::GiopCaptureProxy(int target) : target_(target) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("capture proxy: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

GiopCaptureProxy::~GiopCaptureProxy() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

Bytes GiopCaptureProxy::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

void GiopCaptureProxy::Run() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ConnectLoopback(target_);
    if (server < 0) {
      close(client);
      continue;
    }
    bool open = true;
    while (open && !stop_) {
      pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(both, 2, 100) <= 0) continue;
      uint8_t buffer[65536];
      for (int side = 0; side < 2 && open; ++side) {
        if ((both[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = recv(both[side].fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
          open = false;
          break;
        }
        if (side == 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          sent_.insert(sent_.end(), buffer, buffer + got);
        }
        const int to = side == 0 ? server : client;
        ssize_t done = 0;
        while (done < got) {
          const ssize_t n = send(to, buffer + done, static_cast<size_t>(got - done), MSG_NOSIGNAL);
          if (n <= 0) {
            open = false;
            break;
          }
          done += n;
        }
      }
    }
    close(client);
    close(server);
  }
}

std::optional<Reply> SendAndReceive(int port, const Bytes& message, bool half_close,
                                    int timeout_ms, const std::string& source) {
  const int fd = ConnectLoopback(port, source);
  if (fd < 0) throw std::runtime_error("connect failed");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;  // the ORB closed on us: no reply
    sent += static_cast<size_t>(n);
  }
  if (half_close) shutdown(fd, SHUT_WR);

  uint8_t header[12];
  if (!ReadExactly(fd, header, sizeof(header), timeout_ms)) return std::nullopt;
  if (std::memcmp(header, "GIOP", 4) != 0 || header[7] != 1 /* Reply */) return std::nullopt;
  const bool little = (header[6] & 1) != 0;
  CdrReader size_reader(header + 8, 4, little);
  const uint32_t size = size_reader.ULong();
  if (size > (1u << 20)) return std::nullopt;
  Bytes whole(header, header + 12);
  whole.resize(12 + size);
  if (!ReadExactly(fd, whole.data() + 12, size, timeout_ms)) return std::nullopt;

  CdrReader reader(whole.data(), whole.size(), little);
  reader.Skip(12);
  Reply reply;
  if (header[5] == 2) {  // GIOP 1.2: request id, status, then contexts
    reply.request_id = reader.ULong();
    reply.status = reader.ULong();
    const uint32_t contexts = reader.ULong();
    for (uint32_t i = 0; i < contexts; ++i) {
      reader.ULong();
      reader.Skip(reader.ULong());
    }
    reader.Align(8);
  } else {
    const uint32_t contexts = reader.ULong();
    for (uint32_t i = 0; i < contexts; ++i) {
      reader.ULong();
      reader.Skip(reader.ULong());
    }
    reply.request_id = reader.ULong();
    reply.status = reader.ULong();
  }
  if (reply.status == 0) {
    reply.result = static_cast<int16_t>(reader.UShort());
  } else if (reply.status == 2) {
    reply.exception_id = reader.String();
  }
  return reply;
}

}  // namespace pqtal::testing
