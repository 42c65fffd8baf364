// pqtal-reg run as a process, as an operator runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/run_program.h"
#include "testing/registry_test_util.h"

namespace pqtal::registry {
namespace {

using ProcessResult = pqtal::platform::ProgramResult;
using testing::ReadFileOrEmpty;
using testing::ScopedRegistryDirs;
using testing::WriteFileOrDie;

class RegistryToolTest : public ::testing::Test {
 protected:
  static ProcessResult Reg(std::vector<std::string> args) {
    args.insert(args.begin(), PQTAL_REG_TOOL);
    return pqtal::platform::RunProgram(args);
  }
  ScopedRegistryDirs dirs_;
};

TEST_F(RegistryToolTest, AddQueryDelete) {
  EXPECT_EQ(0, Reg({"add", "HKLM\\SOFTWARE\\Brenvik", "/v", "Name", "/d", "Pelloq"}).exit_code);
  EXPECT_EQ(0, Reg({"add", "HKLM\\SOFTWARE\\Brenvik", "/v", "Port", "/t", "REG_DWORD", "/d",
                    "0xe67b"}).exit_code);
  EXPECT_EQ(0, Reg({"add", "hklm\\software\\brenvik\\Sub", "/ve", "/t", "reg_binary", "/d", "01ff"})
                   .exit_code);

  ProcessResult query = Reg({"query", "HKLM\\SOFTWARE\\Brenvik", "/v", "Name"});
  EXPECT_EQ(0, query.exit_code);
  EXPECT_NE(std::string::npos, query.out.find("Name    REG_SZ    Pelloq")) << query.out;

  query = Reg({"query", "HKEY_LOCAL_MACHINE\\SOFTWARE", "/s"});
  EXPECT_EQ(0, query.exit_code);
  EXPECT_NE(std::string::npos, query.out.find("Port    REG_DWORD    0xe67b")) << query.out;
  EXPECT_NE(std::string::npos, query.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenvik\\Sub\n"
                                              "    (Default)    REG_BINARY    01FF"))
      << query.out;

  // Overwriting and deleting need /f when nobody can be asked.
  ProcessResult refused = Reg({"add", "HKLM\\SOFTWARE\\Brenvik", "/v", "Name", "/d", "Other"});
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_NE(std::string::npos, refused.err.find("/f"));
  EXPECT_EQ(1, Reg({"delete", "HKLM\\SOFTWARE\\Brenvik"}).exit_code);
  EXPECT_EQ(0, Reg({"delete", "HKLM\\SOFTWARE\\Brenvik", "/v", "Name", "/f"}).exit_code);
  EXPECT_EQ(1, Reg({"query", "HKLM\\SOFTWARE\\Brenvik", "/v", "Name"}).exit_code);
  EXPECT_EQ(0, Reg({"delete", "HKLM\\SOFTWARE\\Brenvik", "/f"}).exit_code);
  ProcessResult gone = Reg({"query", "HKLM\\SOFTWARE\\Brenvik"});
  EXPECT_EQ(1, gone.exit_code);
  EXPECT_NE(std::string::npos, gone.err.find("unable to find")) << gone.err;
}

TEST_F(RegistryToolTest, BadArgumentsFailWithAMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {"query", "HKXX\\SOFTWARE"},
      {"add", "HKLM\\A", "/v", "N", "/t", "REG_DWORD", "/d", "-1"},
      {"add", "HKLM\\A", "/v", "N", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKLM\\A", "/v", "N", "/t", "REG_BINARY", "/d", "0g"},
      {"add", "HKLM\\A", "/v", "N", "/t", "REG_WHATEVER"},
      {"add", "HKLM\\A", "/v"},
      {"frobnicate", "HKLM\\A"},
      {"import", "/nonexistent/file"},
  };
  for (const auto& args : cases) {
    const ProcessResult result = Reg(args);
    EXPECT_EQ(1, result.exit_code) << args[0] << " " << args[1];
    EXPECT_NE(std::string::npos, result.err.find("ERROR:")) << result.err;
  }
}

TEST_F(RegistryToolTest, ExportThenImportUnderAnotherStore) {
  ASSERT_EQ(0, Reg({"add", "HKCU\\Settings\\A", "/v", "List", "/t", "REG_MULTI_SZ", "/d",
                    "one\\0two"}).exit_code);
  ASSERT_EQ(0, Reg({"add", "HKCU\\Settings\\A", "/v", "Quote \"q\"", "/d", "back\\slash"})
                   .exit_code);
  testing::TempDir files;
  const std::string file = files.path() + "/settings.txt";
  ASSERT_EQ(0, Reg({"export", "HKCU\\Settings", file}).exit_code);
  EXPECT_EQ(1, Reg({"export", "HKCU\\Settings", file}).exit_code);  // exists, no /y
  const std::string exported = ReadFileOrEmpty(file);

  ScopedRegistryDirs other;  // an empty store
  ASSERT_EQ(0, Reg({"import", file}).exit_code);
  ProcessResult query = Reg({"query", "HKCU\\Settings\\A"});
  EXPECT_NE(std::string::npos, query.out.find("List    REG_MULTI_SZ    one\\0two")) << query.out;
  EXPECT_NE(std::string::npos, query.out.find("Quote \"q\"    REG_SZ    back\\slash")) << query.out;
  const std::string again = files.path() + "/again.txt";
  ASSERT_EQ(0, Reg({"export", "HKCU\\Settings", again}).exit_code);
  EXPECT_EQ(exported, ReadFileOrEmpty(again));
}

TEST_F(RegistryToolTest, ImportOfADamagedFileChangesNothing) {
  testing::TempDir files;
  const std::string file = files.path() + "/bad.txt";
  WriteFileOrDie(file,
                 "PQTal Registry 1\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n"
                 "\"A\"=sz:\"fine\"\n"
                 "\"B\"=dword:12\n"
                 "END\n");
  const ProcessResult result = Reg({"import", file});
  EXPECT_EQ(1, result.exit_code);
  EXPECT_NE(std::string::npos, result.err.find(file + ":4:")) << result.err;
  EXPECT_EQ(1, Reg({"query", "HKLM\\SOFTWARE\\Good"}).exit_code);
}

}  // namespace
}  // namespace pqtal::registry
