// Loading the recording client by its system name and binding its entry
// points, with stand-in libraries built next to this test program.

#include "server/request/recording_client_loader.h"

#include <gtest/gtest.h>

#include "platform/dynamic_library.h"

namespace pqtal {
namespace {

using platform::DynamicLibrary;

TEST(DynamicLibraryName, DllNamesBecomeSharedObjectNames) {
  struct NameCase {
    const char* given;
    const char* expected;
  };
  const NameCase cases[] = {
      {"PQVoIPMonClientRec.dll", "libPQVoIPMonClientRec.so"},
      {"X.DLL", "libX.so"},
      {"/opt/pqtal/bin/X.dll", "/opt/pqtal/bin/libX.so"},
      {"libm.so.6", "libm.so.6"},
      {".dll", ".dll"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(DynamicLibrary::PlatformFileName(c.given), c.expected) << c.given;
  }
}

TEST(DynamicLibrary, FindsLibrariesOnTheLoaderPath) {
  std::string error;
  std::optional<DynamicLibrary> library = DynamicLibrary::Open("libm.so.6", &error);
  ASSERT_TRUE(library.has_value()) << error;
  EXPECT_NE(library->Symbol("cos"), nullptr);
  EXPECT_EQ(library->Symbol("no_such_symbol_here"), nullptr);
}

TEST(DynamicLibrary, MissingLibraryIsReportedNotThrown) {
  std::string error;
  EXPECT_FALSE(DynamicLibrary::Open("NoSuchComponent.dll", &error).has_value());
  EXPECT_NE(error.find("libNoSuchComponent.so"), std::string::npos) << error;
}

TEST(DynamicLibrary, MovedObjectKeepsTheLibraryLoaded) {
  std::optional<DynamicLibrary> library = DynamicLibrary::Open("libm.so.6");
  ASSERT_TRUE(library.has_value());
  DynamicLibrary moved = std::move(*library);
  library.reset();  // the moved-from object must not unload it
  EXPECT_NE(moved.Symbol("cos"), nullptr);
}

TEST(RecordingClientLibrary, BindsAllEightEntryPointsFromTheProgramsDirectory) {
  std::string error;
  std::unique_ptr<RecordingClientLibrary> client =
      RecordingClientLibrary::Load("PQVoIPMonClientRecStandIn.dll", &error);
  ASSERT_NE(client, nullptr) << error;
  EXPECT_EQ(client->path(),
            DynamicLibrary::ProgramDirectory() + "/libPQVoIPMonClientRecStandIn.so");

  const RecordingClientEntryPoints& rec = client->entryPoints();
  int log_object = 0;
  EXPECT_EQ(rec.setLog(&log_object), 0);
  EXPECT_EQ(rec.autoRecoverConnection(0, 0, 1), 1);
  EXPECT_EQ(rec.login("PQTalSvr"), 0);
  uint32_t record_id = 0;
  EXPECT_EQ(rec.start("4711", "/tmp/a.wav", &record_id), 0);
  EXPECT_EQ(record_id, 4000000000u);  // the full unsigned range passes
  EXPECT_EQ(rec.start("", "/tmp/a.wav", &record_id), PQVMS_REC_FILE_NOT_CREATED);
  EXPECT_EQ(rec.stop(record_id), 0);
  EXPECT_EQ(rec.stop(1), -3);
  EXPECT_STREQ(rec.errString(-3), "no such recording");
  EXPECT_EQ(rec.logout(), 0);
  EXPECT_NE(rec.specialMessage, nullptr);
}

TEST(RecordingClientLibrary, ALibraryMissingAnEntryPointIsNotUsed) {
  std::string error;
  EXPECT_EQ(RecordingClientLibrary::Load("PQVoIPMonClientRecNoStop.dll", &error), nullptr);
  EXPECT_NE(error.find("pqvmsRecStop"), std::string::npos) << error;
}

TEST(RecordingClientLibrary, AbsentComponentIsReported) {
  std::string error;
  EXPECT_EQ(RecordingClientLibrary::Load(kRecordingClientLibraryName, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace pqtal
