// The program as a black box under malformed GIOP: requests captured from a
// real client's calls (through a recording relay) are mutated and cut short
// and sent to the running program. It must stay up, answer a valid request
// afterwards and hold no more descriptors than before.
//
// One header is never sent: a message size of 0xfffffff4, whose sum with
// the 12 header bytes wraps to 0 in 32 bits. omniORB 4.2.5 then spins a
// thread allocating without end (hundreds of megabytes a second) and never
// lets go of the connection: a fault of the ORB that no setting of ours
// avoids, left out here so that the test keeps finding others.
//
// Seeded and bounded in time: PQTAL_GIOP_FUZZ_SEED (default 20261215) and
// PQTAL_GIOP_FUZZ_SECONDS (default 20) change them; the seed and the count
// of variants sent are printed. A failure prints the variant last sent.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/server_process_test_util.h"

namespace pqtal::host_testing {
namespace {

using BvkStd::testing::ReadFile;
using pqtal::testing::Bytes;
using pqtal::testing::ConnectLoopback;
using pqtal::testing::GiopCaptureProxy;
using pqtal::testing::ObjectKeyFromReference;
using pqtal::testing::SplitGiopMessages;

unsigned long environmentNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoul(text, nullptr, 10);
}

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The requests of a real client's calls of every kind, through a relay
// that records them.
std::vector<Bytes> captureRequests(ServerProcess& server, const ServerWorld& world) {
  server.client();
  std::string reference = ReadFile(world.referenceFile());
  while (!reference.empty() && reference.back() == '\n') reference.pop_back();
  const Bytes key = ObjectKeyFromReference(reference);
  std::vector<Bytes> messages;
  {
    GiopCaptureProxy proxy(world.port());
    std::string location = "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(proxy.port()) + "/";
    char escaped[4];
    for (const uint8_t b : key) {
      std::snprintf(escaped, sizeof escaped, "%%%02x", b);
      location += escaped;
    }
    CORBA::Object_var object = clientOrb()->string_to_object(location.c_str());
    dorurInterface_var relayed = dorurInterface::_unchecked_narrow(object);
    const CORBA::ULong id = nextGlobalID(relayed);
    EXPECT_EQ(writeCall(relayed, id, u"fuzz-agent"), 0);
    EXPECT_EQ(relayed->updateData(id, 0, text(u"wrap-up"), 0, 0), 0);
    EXPECT_EQ(relayed->agentStateChange(id, 30, text(u"fuzz-agent"), text(u"4711"), 24, 0), 0);
    CallLogList_var calls;  // -27 until the writer has stored the call
    relayed->getCallLog(id, 0, text(u"fuzz-agent"), 1, text(u""), text(u""), calls.out());
    AgentStateList_var states;
    relayed->getAgentStateLog(0, 0, text(u"fuzz-agent"), text(u""), states.out());
    RecordLogList_var records;
    relayed->getRecordLog(0, 0, text(u""), -1, records.out());
    userStats(relayed, u"fuzz-agent");
    UserStatisticsList_var teamStats;
    relayed->getTeamStats(text(u"team1"), text(u"fuzz-agent"), 1, teamStats.out());
    relayed->stopRecording(id);
    relayed->saveRecording(id, 0, 1, 1);
    relayed->deleteRecording(id, 7);
    relayed->specialMessages(text(u"Dump Queue"));
    relayed->deleteCall(id + 1000);
    messages = SplitGiopMessages(proxy.sent());
  }
  return messages;
}

// What the program's descriptors refer to, sorted.
std::vector<std::string> descriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* listing = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      char target[512] = {};
      const ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      targets.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
    }
    closedir(listing);
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

// One variant of `base`, chosen by `random`.
Bytes mutate(const std::vector<Bytes>& corpus, std::mt19937& random) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  Bytes message = corpus[pick(corpus.size())];
  static const uint32_t kInteresting[] = {0,          1,          0x7f,       0x80,
                                          0xff,       0xffff,     0x7fffffff, 0x80000000,
                                          0xffffffff, 0xfffffff0, 0x10000,    12};
  const int rounds = 1 + static_cast<int>(pick(4));
  for (int round = 0; round < rounds && !message.empty(); ++round) {
    switch (pick(9)) {
      case 0:  // one bit
        message[pick(message.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // one byte
        message[pick(message.size())] = static_cast<uint8_t>(kInteresting[pick(12)] & 0xff);
        break;
      case 2: {  // a 32-bit field, aligned as CDR aligns it
        const size_t at = pick(message.size()) & ~size_t{3};
        const uint32_t value = kInteresting[pick(12)];
        for (size_t i = 0; i < 4 && at + i < message.size(); ++i) {
          message[at + i] = static_cast<uint8_t>(value >> (8 * (pick(2) == 0 ? i : 3 - i)));
        }
        break;
      }
      case 3:  // cut short
        message.resize(pick(message.size()));
        break;
      case 4: {  // random bytes inserted
        const size_t at = pick(message.size() + 1);
        Bytes noise(1 + pick(16));
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        message.insert(message.begin() + static_cast<std::ptrdiff_t>(at), noise.begin(),
                       noise.end());
        break;
      }
      case 5: {  // a stretch removed
        const size_t at = pick(message.size());
        const size_t count = std::min(message.size() - at, 1 + pick(16));
        message.erase(message.begin() + static_cast<std::ptrdiff_t>(at),
                      message.begin() + static_cast<std::ptrdiff_t>(at + count));
        break;
      }
      case 6:  // the header's size field
        if (message.size() >= 12) {
          const uint32_t value = kInteresting[pick(12)];
          for (int i = 0; i < 4; ++i) message[8 + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        break;
      case 7:  // the header's version, flags or message type
        if (message.size() >= 8) message[4 + pick(4)] = static_cast<uint8_t>(pick(12));
        break;
      case 8: {  // another request glued on, whole or in part
        const Bytes& other = corpus[pick(corpus.size())];
        message.insert(message.end(), other.begin(),
                       other.begin() + static_cast<std::ptrdiff_t>(pick(other.size()) + 1));
        break;
      }
    }
  }
  // The ORB's fault described above, in every message header the ORB
  // would read.
  for (size_t at = 0; message.size() - at >= 12;) {
    const bool little = (message[at + 6] & 1) != 0;
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i) {
      size |= uint32_t{message[at + (little ? 8 + i : 11 - i)]} << (8 * i);
    }
    if (size + 12u == 0) {
      message[at + (little ? 8 : 11)] = 0xf0;
      break;
    }
    if (size > message.size() - at - 12) break;
    at += 12 + size;
  }
  return message;
}

// Sends `message` on a new connection, ends the sending side and reads
// whatever comes back until the program closes or `timeoutMs` passes.
void sendVariant(int port, const Bytes& message, int timeoutMs) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return;
  size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  uint8_t buffer[4096];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, timeoutMs) <= 0) break;
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  close(fd);
}

TEST(ServerGiopFuzzTest, MalformedRequestsNeitherStopTheServerNorLeakDescriptors) {
  ServerWorld world("5");
  mkdir(world.path("db").c_str(), 0755);
  world.createSchema();
  ServerProcess server(world);
  const std::vector<Bytes> corpus = captureRequests(server, world);
  ASSERT_GE(corpus.size(), 15u) << "requests captured from the client";

  dorurInterface_var object = server.client();
  ASSERT_GT(nextGlobalID(object), 0u);
  // The relay's connection is gone once the count settles.
  int before = 0;
  waitUntil([&] {
    const int now = server.openDescriptors();
    std::this_thread::sleep_for(200ms);
    before = server.openDescriptors();
    return now == before;
  });
  const std::vector<std::string> targetsBefore = descriptorTargets(server.pid());

  const unsigned long seed = environmentNumber("PQTAL_GIOP_FUZZ_SEED", 20261215);
  const auto budget = std::chrono::seconds(environmentNumber("PQTAL_GIOP_FUZZ_SECONDS", 20));
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::atomic<long> variants{0};
  std::atomic<bool> down{false};
  std::mutex lastMutex;
  std::vector<Bytes> last(4);
  std::vector<std::thread> senders;
  for (unsigned worker = 0; worker < 4; ++worker) {
    senders.emplace_back([&, worker] {
      std::mt19937 random(static_cast<std::mt19937::result_type>(seed + worker));
      while (!down && std::chrono::steady_clock::now() < deadline) {
        const Bytes variant = mutate(corpus, random);
        {
          std::lock_guard<std::mutex> lock(lastMutex);
          last[worker] = variant;
        }
        sendVariant(world.port(), variant, 2000);
        ++variants;
      }
    });
  }
  while (std::chrono::steady_clock::now() < deadline && !down) {
    std::this_thread::sleep_for(100ms);
    if (!server.running()) down = true;
  }
  for (std::thread& sender : senders) sender.join();
  std::printf("seed %lu: %ld variants in %lld s\n", seed, variants.load(),
              static_cast<long long>(budget.count()));

  ASSERT_TRUE(server.running()) << "the server ended; the variants last sent:\n"
                                << hex(last[0]) << "\n" << hex(last[1]) << "\n"
                                << hex(last[2]) << "\n" << hex(last[3]) << "\n"
                                << server.output();
  CORBA::ULong id = 0;
  try {
    EXPECT_EQ(object->getGlobalID(id), 0);
  } catch (const CORBA::TRANSIENT&) {
    EXPECT_EQ(object->getGlobalID(id), 0);  // once more, on a new connection
  }
  EXPECT_TRUE(waitUntil([&] { return server.openDescriptors() <= before; }, 30s))
      << server.openDescriptors() << " descriptors open, " << before << " before:\n"
      << joined(targetsBefore) << "now:\n" << joined(descriptorTargets(server.pid()));

}

}  // namespace
}  // namespace pqtal::host_testing
