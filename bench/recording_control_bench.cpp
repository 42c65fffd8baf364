// Recording control over IIOP, against getGlobalID in the same run:
// startRecording/stopRecording pairs through the servant on loopback, the
// process's core, a recording client library that writes each audio file,
// the file system's free-space query and the recording-log insert and stop
// update on SQLite and PostgreSQL. The ratio to getGlobalID (the cost of a
// bare request) is printed after the table.
//
// The databases are a world of the bench's own, prepared in a temporary
// directory by the ODBC tests' fixture script and removed at the end.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/odbc_world.h"
#include "bench/recording_reporter.h"
#include "server/core/server_globals.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/schema.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/recording_client_loader.h"
#include "server/request/wide_text.h"
#include "testing/loopback_orb_server.h"

using BvkStd::BWString;

namespace {

const char* const kEngines[] = {"PQTalOdbcSqlite", "PQTalOdbcPg"};

using pqtal::bench::RunWorldScript;
using pqtal::bench::SetUpWorld;
using pqtal::bench::WorldDir;

PQTalDB& Database(int engine) {
  static std::map<int, std::unique_ptr<PQTalDB>> databases;
  auto& slot = databases[engine];
  if (!slot) {
    slot = std::make_unique<PQTalDB>(BWString(kEngines[engine]),
                                     BWString(WorldDir() + "/PQTalSvr.cfg"));
    if (slot->connectToDBServer() != kOdbcSuccess) throw std::runtime_error("no connection");
    const auto schemaEngine = schemaEngineOf(*slot);
    if (!schemaEngine || createSchema(*slot, *schemaEngine, true) != kOdbcSuccess) {
      throw std::runtime_error("no schema");
    }
  }
  return *slot;
}

void BM_GetGlobalID(benchmark::State& state) {
  serverGlobals().setDatabase(&Database(static_cast<int>(state.range(0))));
  dorurInterface_var client = pqtal::testing::LoopbackOrbServer::Get().NewClient();
  CORBA::ULong id = 0;
  for (auto _ : state) {
    if (client->getGlobalID(id) != 0) state.SkipWithError("getGlobalID failed");
  }
  serverGlobals().setDatabase(nullptr);
  state.SetItemsProcessed(state.iterations());
}

void BM_StartStopRecording(benchmark::State& state) {
  serverGlobals().setDatabase(&Database(static_cast<int>(state.range(0))));
  dorurInterface_var client = pqtal::testing::LoopbackOrbServer::Get().NewClient();
  const WideText name = pqtal::ToWideText(u"Anna");
  const WideText team = pqtal::ToWideText(u"Team");
  const WideText extension = pqtal::ToWideText(u"4711");
  const WideText initiator = pqtal::ToWideText(u"sup1");
  CORBA::ULong globalID = 1;
  for (auto _ : state) {
    if (client->startRecording(globalID, name, 1, team, extension, initiator, 2) != 0 ||
        client->stopRecording(globalID) != 0) {
      state.SkipWithError("start or stop failed");
      break;
    }
    ++globalID;
  }
  serverGlobals().setDatabase(nullptr);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    SetUpWorld("/tmp/pqtal-recording-bench.XXXXXX");
    const std::string audio = WorldDir() + "/AudioFiles";
    std::filesystem::create_directory(audio);
    std::string error;
    std::shared_ptr<pqtal::RecordingClientLibrary> library =
        pqtal::RecordingClientLibrary::Load(PQTAL_TEST_RECORDING_CLIENT, &error);
    if (!library) throw std::runtime_error("recording client: " + error);
    serverGlobals().setRecordingClient({library, true, 1});
    RecordingSettings settings;
    settings.audioDirectory = BWString(audio);
    settings.maxConcurrentRecordings = 10;
    settings.diskSpaceLimitMB = 1;
    serverGlobals().setRecordingSettings(settings);

    for (int engine = 0; engine < 2; ++engine) {
      benchmark::RegisterBenchmark((std::string("BM_GetGlobalID/") + kEngines[engine]).c_str(),
                                   BM_GetGlobalID)
          ->Arg(engine)
          ->UseRealTime();
      benchmark::RegisterBenchmark(
          (std::string("BM_StartStopRecording/") + kEngines[engine]).c_str(),
          BM_StartStopRecording)
          ->Arg(engine)
          ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) throw std::runtime_error("arguments");
    pqtal::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* engine : kEngines) {
      const double id = reporter.Time(std::string("BM_GetGlobalID/") + engine);
      const double pair = reporter.Time(std::string("BM_StartStopRecording/") + engine);
      if (id > 0 && pair > 0) {
        std::printf("%s: start+stop pair / getGlobalID: %.1f\n", engine, pair / id);
      }
    }
    CDorurCritSection::instance().stopAllRecordings();
    serverGlobals().setRecordingClient({});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recording_control_bench: %s\n", e.what());
    status = 1;
  }
  try {
    RunWorldScript("cleanup");
  } catch (const std::exception&) {
  }
  std::filesystem::remove_all(WorldDir());
  return status;
}
