// pqtal's pieces without a server: the text and JSON output, the checking
// of argument values and the command line.

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/pqtal/arguments.h"
#include "tools/pqtal/command_line.h"
#include "tools/pqtal/json_test_parser.h"
#include "tools/pqtal/output.h"

namespace pqtal::client {
namespace {

using testing::JsonValue;
using testing::ParseJson;

class UtcTime : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// --- JSON ------------------------------------------------------------------

TEST(JsonOutput, EveryTextSurvivesAsAsciiJson) {
  const std::u16string cases[] = {
      u"",
      u"plain",
      u"O'Brien said \"hi\"",
      u"C:\\rec\\call.wav",
      u"trailing backslash\\",
      u"\n\r\t\b\f",
      std::u16string(u"zero\0inside", 11),
      u"\x01\x1f\x7f",
      u"Zo\u00eb l'\u00e9t\u00e9 \u4e2d\u6587",
      u"emoji \U0001F600 pair",
      u"line\u2028separator",
      std::u16string(1, char16_t{0xD800}) + u"lone high",
      u"lone low" + std::u16string(1, char16_t{0xDC00}),
  };
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    Reply reply;
    reply.values.push_back(ReplyField::Text("t", text));
    const std::string json = FormatJson(reply);
    for (char c : json) ASSERT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << json;
    JsonValue document;
    std::string error;
    ASSERT_TRUE(ParseJson(json, &document, &error)) << error << "\n" << json;
    const JsonValue* values = document.Get("values");
    ASSERT_NE(values, nullptr);
    const JsonValue* t = values->Get("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->string, text);
  }
}

TEST(JsonOutput, DocumentHoldsResultMessageValuesAndNestedRecords) {
  Reply reply;
  reply.result = 0;
  reply.records_name = "stats";
  reply.values.push_back(ReplyField::Time("lastLogin", 1700000000));
  ReplyRecord state{{ReplyField::Number("agentState", 18), ReplyField::Number("max", 4294967295)}};
  reply.records.push_back({{ReplyField::Text("userID", u"anna \"A\""),
                            ReplyField::Number("callID", -2147483647 - 1),
                            ReplyField::Records("states", {state, state})}});
  JsonValue document;
  std::string error;
  ASSERT_TRUE(ParseJson(FormatJson(reply), &document, &error)) << error;
  EXPECT_EQ(document.Get("result")->integer, 0);
  EXPECT_EQ(document.Get("message")->string, u"Success.");
  EXPECT_EQ(document.Get("values")->Get("lastLogin")->integer, 1700000000);
  const JsonValue* records = document.Get("records");
  ASSERT_EQ(records->type, JsonValue::Type::kArray);
  ASSERT_EQ(records->array.size(), 1u);
  const JsonValue& record = records->array[0];
  EXPECT_EQ(record.Get("userID")->string, u"anna \"A\"");
  EXPECT_EQ(record.Get("callID")->integer, -2147483648LL);
  ASSERT_EQ(record.Get("states")->array.size(), 2u);
  EXPECT_EQ(record.Get("states")->array[1].Get("max")->integer, 4294967295LL);
}

TEST(JsonOutput, CodesWithoutMessageHaveAnEmptyOne) {
  Reply reply;
  reply.result = -40;
  JsonValue document;
  std::string error;
  ASSERT_TRUE(ParseJson(FormatJson(reply), &document, &error)) << error;
  EXPECT_EQ(document.Get("result")->integer, -40);
  EXPECT_EQ(document.Get("message")->string, u"");
  EXPECT_EQ(document.Get("records")->array.size(), 0u);
}

TEST(JsonOutput, LoadSummaryParses) {
  LoadStats stats;
  stats.calls = 10;
  stats.threads = 2;
  stats.seconds = 0.5;
  stats.results = {{0, 7}, {-13, 3}};
  stats.first_failure = -13;
  JsonValue document;
  std::string error;
  ASSERT_TRUE(ParseJson(FormatLoadJson(stats), &document, &error)) << error;
  EXPECT_EQ(document.Get("result")->integer, -13);
  const JsonValue* load = document.Get("load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->Get("calls")->integer, 10);
  EXPECT_DOUBLE_EQ(load->Get("callsPerSecond")->number, 20.0);
  EXPECT_EQ(load->Get("results")->Get("-13")->integer, 3);
  EXPECT_EQ(load->Get("results")->Get("0")->integer, 7);
}

// --- Text ------------------------------------------------------------------

TEST(TextOutput, FirstLineIsTheCodeAndItsMessage) {
  const struct {
    int16_t code;
    const char* line;
  } cases[] = {
      {0, "result 0: Success.\n"},
      {-13, "result -13: Function not supported.\n"},
      {-27, "result -27: SQL no data found\n"},
      {-28, "result -28: Invalid GlobalID\n"},
      {-4, "result -4: (no message)\n"},
      {-29, "result -29: (no message)\n"},
      {-40, "result -40: (no message)\n"},
      {5, "result 5: (no message)\n"},
  };
  for (const auto& c : cases) {
    Reply reply;
    reply.result = c.code;
    EXPECT_EQ(FormatText(reply), c.line);
  }
}

TEST_F(UtcTime, RecordsFormAnAlignedTableOnePerLine) {
  Reply reply;
  reply.records_name = "records";
  reply.values.push_back(ReplyField::Number("globalID", 12));
  reply.records.push_back({{ReplyField::Number("globalID", 7),
                            ReplyField::Time("callStartTime", 1700000000),
                            ReplyField::Text("userID", u"Zo\u00eb"),
                            ReplyField::Text("callWrapupData", u"a\nb\tc\x01")}});
  reply.records.push_back({{ReplyField::Number("globalID", 1234567),
                            ReplyField::Time("callStartTime", 0),
                            ReplyField::Text("userID", u"\u4e2d\U0001F600"),
                            ReplyField::Text("callWrapupData", u"")}});
  EXPECT_EQ(FormatText(reply),
            "result 0: Success.\n"
            "globalID=12\n"
            "records: 2\n"
            "globalID  callStartTime                   userID  callWrapupData\n"
            "7         1700000000 2023-11-14T22:13:20  Zo\xc3\xab     a\\nb\\tc\\x01\n"
            "1234567   0                               \xe4\xb8\xad\xf0\x9f\x98\x80      \n");
}

TEST_F(UtcTime, NestedRecordsShareOneCell) {
  Reply reply;
  reply.records_name = "stats";
  ReplyRecord state{{ReplyField::Number("agentState", 18), ReplyField::Number("total", 5)}};
  reply.records.push_back({{ReplyField::Text("userID", u"anna"),
                            ReplyField::Records("states", {state, state})}});
  EXPECT_EQ(FormatText(reply),
            "result 0: Success.\n"
            "stats: 1\n"
            "userID  states\n"
            "anna    agentState=18,total=5; agentState=18,total=5\n");
}

TEST(TextOutput, FailedResultShowsNoRecords) {
  Reply reply;
  reply.result = -27;
  reply.records_name = "records";
  EXPECT_EQ(FormatText(reply), "result -27: SQL no data found\n");
}

// --- Argument values -------------------------------------------------------

TEST(Arguments, NumbersMustLieInTheIdlTypesRange) {
  const std::vector<ParamSpec> params = {{"u", ParamType::kULong},
                                         {"l", ParamType::kLong},
                                         {"s", ParamType::kShort},
                                         {"t", ParamType::kText}};
  const struct {
    std::string word;
    bool ok;
  } cases[] = {
      {"u=0", true},          {"u=4294967295", true},  {"u=4294967296", false},
      {"u=-1", false},        {"l=-2147483648", true}, {"l=2147483647", true},
      {"l=2147483648", false}, {"l=-2147483649", false}, {"s=32767", true},
      {"s=-32768", true},     {"s=32768", false},      {"s=-32769", false},
      {"u=", false},          {"u=12a", false},        {"u= 1", false},
      {"u=+1", false},        {"u=0x10", false},       {"l=-", false},
      {"u=99999999999999999999999", false},             {"t=", true},
      {"t=a=b", true},        {"t=\xc3\xa9", true},    {"t=\xc3", false},
      {"t=\xff", false},      {"x=1", false},          {"u", false},
      {"=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ArgumentValues values;
    std::string error;
    EXPECT_EQ(ArgumentValues::Parse(params, {c.word}, &values, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Arguments, ValuesAndDefaults) {
  const std::vector<ParamSpec> params = {{"u", ParamType::kULong},
                                         {"l", ParamType::kLong},
                                         {"s", ParamType::kShort},
                                         {"t", ParamType::kText},
                                         {"empty", ParamType::kText}};
  ArgumentValues values;
  std::string error;
  ASSERT_TRUE(ArgumentValues::Parse(params, {"u=4294967295", "l=-5", "t=x=\xc3\xa9"}, &values,
                                    &error))
      << error;
  EXPECT_EQ(values.ULong("u"), 4294967295u);
  EXPECT_EQ(values.Long("l"), -5);
  EXPECT_EQ(values.Short("s"), 0);
  EXPECT_EQ(values.Text("t"), u"x=\u00e9");
  EXPECT_EQ(values.Text("empty"), u"");
  EXPECT_THROW(values.Text("nope"), std::logic_error);
}

TEST(Arguments, ANameMayBeGivenOnce) {
  ArgumentValues values;
  std::string error;
  EXPECT_FALSE(ArgumentValues::Parse({{"u", ParamType::kULong}}, {"u=1", "u=2"}, &values, &error));
  EXPECT_NE(error.find("twice"), std::string::npos);
}

// --- Command line ----------------------------------------------------------

TEST(CommandLine, OptionsStandAnywhere) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"getCallLog", "filterUID=anna", "--json", "--ior=IOR:00",
                                "--count", "5", "--threads=2", "--timeout", "0"},
                               &line, &error))
      << error;
  EXPECT_EQ(line.operation, "getCallLog");
  EXPECT_EQ(line.arguments, std::vector<std::string>{"filterUID=anna"});
  EXPECT_TRUE(line.json);
  EXPECT_EQ(line.ior, "IOR:00");
  EXPECT_EQ(line.count, 5u);
  EXPECT_EQ(line.threads, 2u);
  EXPECT_EQ(line.timeout_seconds, 0u);
}

TEST(CommandLine, MessageIsSpecialMessagesWithOneText) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"message", "--", "--odd text=x"}, &line, &error)) << error;
  EXPECT_EQ(line.operation, "specialMessages");
  EXPECT_EQ(line.arguments, std::vector<std::string>{"message=--odd text=x"});
}

TEST(CommandLine, RefusedLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--json"},
      {"getGlobalID", "--frobnicate"},
      {"getGlobalID", "--count", "0"},
      {"getGlobalID", "--count"},
      {"getGlobalID", "--threads", "257"},
      {"getGlobalID", "--timeout", "-1"},
      {"message"},
      {"message", "Dump", "Cache"},
      {"help", "a", "b"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(words, &line, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pqtal::client
