// The server's event table: codes well formed, one type per code, no entry
// twice, every entry reachable through ReportEvent with its own type, and
// no event code written as a literal anywhere else in the server.

#include "server/core/event_codes.h"
#include "testing/capturing_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using pqtal::EventType;
using pqtal::ServerEvent;

std::string Utf8(const char16_t* text) { return BvkStd::BWString(text).ToUTF8(); }

TEST(EventCodesTest, CodesAreWellFormedAndKeepOneTypeEach) {
  // Codes are three digits; one family of lines carries the literal code "DORUR4xx".
  const std::regex shape("DORUR([0-9]{3}|4xx)");
  std::map<std::string, EventType> typeOfCode;
  for (const ServerEvent* event : pqtal::events::kAll) {
    const std::string code = Utf8(event->code);
    EXPECT_TRUE(std::regex_match(code, shape)) << code;
    EXPECT_FALSE(Utf8(event->text).empty()) << code;
    const auto [known, added] = typeOfCode.emplace(code, event->type);
    EXPECT_TRUE(added || known->second == event->type) << code << " has two types";
  }
}

TEST(EventCodesTest, NoEventIsListedTwice) {
  std::set<const ServerEvent*> entries;
  std::set<std::pair<std::string, std::string>> codeAndText;
  for (const ServerEvent* event : pqtal::events::kAll) {
    EXPECT_TRUE(entries.insert(event).second) << Utf8(event->code);
    EXPECT_TRUE(codeAndText.emplace(Utf8(event->code), Utf8(event->text)).second)
        << Utf8(event->code) << " " << Utf8(event->text);
  }
}

TEST(EventCodesTest, ReportEventWritesWithTheEntrysTypeAndFormat) {
  pqtal::testing::CapturingLog log;
  pqtal::ReportEvent(log, u"main", pqtal::events::kProgramBegin, 4, 5);
  pqtal::ReportEvent(log, u"db", pqtal::events::kQueryFailed, u"SELECT 1", u"lost");
  pqtal::ReportEvent(log, u"hb", pqtal::events::kHeartbeatsMissed, 12u);
  pqtal::ReportEvent(log, u"main", pqtal::events::kCleanupThreadNotStarted);
  // Which writer each event reached, with its label, code and text.
  std::vector<std::string> lines;
  for (const pqtal::testing::CapturedEvent& event : log.Events()) {
    lines.push_back(event.severity + " " + event.label + " " + event.code + " " + event.message);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "INFO main DORUR300 Begin program version(4:5)\n",
                "MAJOR db DORUR222 Unable to retrieve data, query is SELECT 1, error lost\n",
                "MINOR hb DORUR402 GlobalID 12 has missed 3 heartbeats stopping recording\n",
                "FATAL main DORUR102 Unable to start Periodic Cleanup Thread. Exiting...\n"}));
}

// Every event call goes through the table: no source file of the server
// or its tools spells an event code itself. The service framework keeps
// its own table; tests name codes to check what was written.
TEST(EventCodesTest, NoSourceOutsideTheTableSpellsAnEventCode) {
  namespace fs = std::filesystem;
  const fs::path root(PQTAL_SOURCE_DIR);
  const std::regex literal("\"DORUR[0-9]+\"");
  std::vector<std::string> offenders;
  for (const char* top : {"server", "tools"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      const std::string relative = fs::relative(path, root).string();
      if (!entry.is_regular_file()) continue;
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      if (name.find("_test") != std::string::npos) continue;
      if (relative == "server/core/event_codes.h") continue;
      if (relative.rfind("server/host/service/", 0) == 0) continue;
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      if (std::regex_search(text.str(), literal)) offenders.push_back(relative);
    }
  }
  EXPECT_TRUE(offenders.empty()) << ::testing::PrintToString(offenders);
}

}  // namespace
