// The manager client against the stand-in manager on a private bus: what
// each call sends, what the stand-in answers, and errors on both sides.

#include "platform/systemd/systemd_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/systemd/fake_systemd_manager.h"

namespace pqtal::platform {
namespace {

class SystemdManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pqtal_systemd_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bus_ = std::make_unique<PrivateBus>(dir_);
    ASSERT_TRUE(bus_->ok()) << bus_->error();
    std::string error;
    ASSERT_TRUE(fake_.Start(bus_->address(), &error)) << error;
    client_ = SystemdManager::Connect(bus_->address(), &error);
    ASSERT_NE(client_, nullptr) << error;
  }
  void TearDown() override {
    client_.reset();
    fake_.Stop();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string ActiveState(const std::string& unit) {
    std::string path, error;
    EXPECT_TRUE(client_->LoadUnit(unit, &path, &error)) << error;
    UnitState state;
    EXPECT_TRUE(client_->GetState(path, &state, &error)) << error;
    return state.active_state;
  }

  std::string dir_;
  std::unique_ptr<PrivateBus> bus_;
  FakeSystemdManager fake_;
  std::unique_ptr<SystemdManager> client_;
};

TEST_F(SystemdManagerTest, LoadsKnownAndUnknownUnits) {
  FakeUnit unit;
  unit.active_state = "active";
  fake_.SetUnit("a\\x20b.service", unit);
  std::string path, error;
  ASSERT_TRUE(client_->LoadUnit("a\\x20b.service", &path, &error)) << error;
  UnitState state;
  ASSERT_TRUE(client_->GetState(path, &state, &error)) << error;
  EXPECT_EQ(state.load_state, "loaded");
  EXPECT_EQ(state.active_state, "active");
  EXPECT_EQ(state.job_id, 0u);

  ASSERT_TRUE(client_->LoadUnit("missing.service", &path, &error)) << error;
  ASSERT_TRUE(client_->GetState(path, &state, &error)) << error;
  EXPECT_EQ(state.load_state, "not-found");
}

TEST_F(SystemdManagerTest, StartAndStopPassThroughPendingStates) {
  FakeUnit unit;
  unit.start_pending_reads = 2;
  unit.stop_pending_reads = 1;
  unit.stop_outcome = "failed";
  fake_.SetUnit("x.service", unit);
  std::string error;
  ASSERT_TRUE(client_->StartUnit("x.service", &error)) << error;
  EXPECT_EQ(ActiveState("x.service"), "activating");
  EXPECT_EQ(ActiveState("x.service"), "activating");
  EXPECT_EQ(ActiveState("x.service"), "active");
  ASSERT_TRUE(client_->StopUnit("x.service", &error)) << error;
  EXPECT_EQ(ActiveState("x.service"), "deactivating");
  EXPECT_EQ(ActiveState("x.service"), "failed");
  ASSERT_TRUE(client_->Reload(&error)) << error;
  const std::vector<std::string> expected = {"StartUnit x.service", "LoadUnit x.service",
                                             "LoadUnit x.service",  "LoadUnit x.service",
                                             "StopUnit x.service",  "LoadUnit x.service",
                                             "LoadUnit x.service",  "Reload"};
  EXPECT_EQ(fake_.Calls(), expected);
}

TEST_F(SystemdManagerTest, RefusalsCarryTheErrorNameAndMessage) {
  FakeUnit unit;
  unit.refuse_start = "org.freedesktop.systemd1.UnitMasked";
  fake_.SetUnit("m.service", unit);
  std::string error;
  EXPECT_FALSE(client_->StartUnit("m.service", &error));
  EXPECT_EQ(error, "org.freedesktop.systemd1.UnitMasked: Operation refused, unit m.service.");
  EXPECT_FALSE(client_->StopUnit("nosuch.service", &error));
  EXPECT_EQ(error, "org.freedesktop.systemd1.NoSuchUnit: Unit nosuch.service not found.");
}

TEST_F(SystemdManagerTest, NoManagerOnTheBusIsAnError) {
  fake_.Stop();
  std::string path, error;
  EXPECT_FALSE(client_->LoadUnit("x.service", &path, &error));
  EXPECT_NE(error.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << error;
}

TEST(SystemdManagerConnectTest, AnAddressWithoutABusFails) {
  std::string error;
  EXPECT_EQ(SystemdManager::Connect("unix:path=/nonexistent/pqtal/bus.sock", &error), nullptr);
  EXPECT_NE(error.find("cannot connect to the bus"), std::string::npos) << error;
}

}  // namespace
}  // namespace pqtal::platform
