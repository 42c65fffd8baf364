// Directory reads, measured in one run against a private slapd:
//   - a configuration value and an agent's name read through the directory
//     client as the server's start-up reads do: each read lets the
//     component open (connect and bind) a connection and closes it with
//     Disconnect afterwards;
//   - the same reads through the component on one kept connection, which
//     isolates what the component adds to the search;
//   - the same searches made with bare libldap on one kept connection: the
//     baseline.
// The ratios are printed after the table.
//
// The server is a world of the bench's own, made in a temporary directory
// by the component's fixture script (slapd on a free loopback port, seeded
// with the layout and the demo entries) and removed at the end; the
// registry is a temporary one as well.

#include <stdlib.h>
#include <sys/time.h>

#include <ldap.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/recording_reporter.h"
#include "components/dir_access/dir_test_support.h"
#include "platform/process/child_process.h"
#include "server/host/dir_access.h"

using BvkStd::BWString;

namespace {

dir_access::testing::DirWorld* g_world = nullptr;

const char16_t kApplication[] = u"Server Config";
const char16_t kKey[] = u"Maximum Concurrent Recordings";
const char16_t kAgent[] = u"1001";

void ComponentKeyValue(benchmark::State& state, bool per_read_connection) {
  BWString error;
  dir_access::SetLDAPConnKeepAlive(!per_read_connection, error);
  for (auto _ : state) {
    BWString value;
    if (dir_access::GetKeyValue(kApplication, kKey, value, error) != 0) {
      state.SkipWithError("GetKeyValue failed");
      break;
    }
    if (per_read_connection) dir_access::Disconnect(error);
    benchmark::DoNotOptimize(value);
  }
  dir_access::Disconnect(error);
  dir_access::SetLDAPConnKeepAlive(false, error);
}

void ComponentEmployee(benchmark::State& state, bool per_read_connection) {
  BWString error;
  dir_access::SetLDAPConnKeepAlive(!per_read_connection, error);
  for (auto _ : state) {
    dir_access::SAgentInfo info;
    if (dir_access::GetEmployee(kAgent, info, error) != 0) {
      state.SkipWithError("GetEmployee failed");
      break;
    }
    if (per_read_connection) dir_access::Disconnect(error);
    benchmark::DoNotOptimize(info.agentName);
  }
  dir_access::Disconnect(error);
  dir_access::SetLDAPConnKeepAlive(false, error);
}

void BM_ComponentKeyValue_ConnectionPerRead(benchmark::State& state) {
  ComponentKeyValue(state, true);
}
BENCHMARK(BM_ComponentKeyValue_ConnectionPerRead);

void BM_ComponentKeyValue_KeptConnection(benchmark::State& state) {
  ComponentKeyValue(state, false);
}
BENCHMARK(BM_ComponentKeyValue_KeptConnection);

void BM_ComponentEmployee_ConnectionPerRead(benchmark::State& state) {
  ComponentEmployee(state, true);
}
BENCHMARK(BM_ComponentEmployee_ConnectionPerRead);

void BM_ComponentEmployee_KeptConnection(benchmark::State& state) {
  ComponentEmployee(state, false);
}
BENCHMARK(BM_ComponentEmployee_KeptConnection);

// Bare libldap: one connection bound as the component's account, the same
// search per iteration, the first value copied out.
class BareConnection {
 public:
  BareConnection() {
    if (ldap_initialize(&ld_, g_world->uri.c_str()) != LDAP_SUCCESS) {
      throw std::runtime_error("ldap_initialize");
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    BWString encoded;
    std::string password;
    {
      std::FILE* file = std::fopen(g_world->password_file.c_str(), "r");
      char line[256] = {};
      if (file == nullptr || std::fgets(line, sizeof line, file) == nullptr) {
        throw std::runtime_error("password file");
      }
      std::fclose(file);
      BWString decoded;
      decoded.FromBase64(line);
      password = decoded.ToUTF8();
    }
    berval credentials{static_cast<ber_len_t>(password.size()), password.data()};
    if (ldap_sasl_bind_s(ld_, g_world->bind_dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                         nullptr, nullptr) != LDAP_SUCCESS) {
      throw std::runtime_error("bind");
    }
  }
  ~BareConnection() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

  // The first value of `attribute` of the first entry found.
  std::string First(const std::string& base, int scope, const char* filter, const char* attribute) {
    char* attributes[] = {const_cast<char*>(attribute), nullptr};
    LDAPMessage* result = nullptr;
    std::string value;
    if (ldap_search_ext_s(ld_, base.c_str(), scope, filter, attributes, 0, nullptr, nullptr,
                          nullptr, 0, &result) == LDAP_SUCCESS) {
      if (LDAPMessage* entry = ldap_first_entry(ld_, result)) {
        if (berval** values = ldap_get_values_len(ld_, entry, attribute)) {
          if (values[0] != nullptr) value.assign(values[0]->bv_val, values[0]->bv_len);
          ldap_value_free_len(values);
        }
      }
    }
    ldap_msgfree(result);
    return value;
  }

 private:
  LDAP* ld_ = nullptr;
};

void BM_BareLdapKeyValue_KeptConnection(benchmark::State& state) {
  BareConnection connection;
  const std::string dn = "cn=Maximum Concurrent Recordings,cn=Server Config,ou=Applications," +
                         g_world->base_dn;
  for (auto _ : state) {
    std::string value = connection.First(dn, LDAP_SCOPE_BASE, "(objectClass=*)", "description");
    if (value.empty()) {
      state.SkipWithError("search failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_BareLdapKeyValue_KeptConnection);

void BM_BareLdapEmployee_KeptConnection(benchmark::State& state) {
  BareConnection connection;
  const std::string base = "ou=People," + g_world->base_dn;
  for (auto _ : state) {
    std::string value = connection.First(
        base, LDAP_SCOPE_SUBTREE, "(&(objectClass=inetOrgPerson)(employeeNumber=1001))",
        "displayName");
    if (value.empty()) {
      state.SkipWithError("search failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_BareLdapEmployee_KeptConnection);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char scratch_pattern[] = "/tmp/pqtal-dir-bench-XXXXXX";
  if (mkdtemp(scratch_pattern) == nullptr) return 1;
  const std::string scratch = scratch_pattern;
  const std::string world_dir = scratch + "/world";
  setenv("PQTAL_REGISTRY_DIR", (scratch + "/registry").c_str(), 1);
  const std::string script = PQTAL_DIR_WORLD_SCRIPT;
  int rc = 1;
  if (pqtal::platform::ChildProcess({"/bin/bash", script, "setup", world_dir}).Wait().ExitCode() ==
      0) {
    dir_access::testing::DirWorld world = dir_access::testing::LoadWorld(world_dir);
    g_world = &world;
    dir_access::testing::WriteSettings(world);

    pqtal::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ns = [&](const char* name) { return reporter.Time(name); };
    auto ratio = [&](const char* what, const char* name, const char* baseline) {
      if (ns(name) > 0 && ns(baseline) > 0) {
        std::printf("%-52s %7.2fx\n", what, ns(name) / ns(baseline));
      }
    };
    ratio("value, connection per read / bare kept:", "BM_ComponentKeyValue_ConnectionPerRead",
          "BM_BareLdapKeyValue_KeptConnection");
    ratio("value, component kept / bare kept:", "BM_ComponentKeyValue_KeptConnection",
          "BM_BareLdapKeyValue_KeptConnection");
    ratio("agent name, connection per read / bare kept:",
          "BM_ComponentEmployee_ConnectionPerRead", "BM_BareLdapEmployee_KeptConnection");
    ratio("agent name, component kept / bare kept:", "BM_ComponentEmployee_KeptConnection",
          "BM_BareLdapEmployee_KeptConnection");
    g_world = nullptr;
    rc = 0;
  }
  benchmark::Shutdown();
  pqtal::platform::ChildProcess({"/bin/bash", script, "cleanup", world_dir}).Wait();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return rc;
}
