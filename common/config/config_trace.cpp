#include "common/config/config_trace.h"

#include <atomic>

namespace BvkStd {
namespace {

// Readers on any thread load the hook while the log may install or remove it.
std::atomic<const ConfigTraceHook*> g_config_trace_hook{nullptr};

}  // namespace

void SetConfigTraceHook(const ConfigTraceHook* hook) {
  g_config_trace_hook.store(hook, std::memory_order_release);
}

const ConfigTraceHook* GetConfigTraceHook() {
  return g_config_trace_hook.load(std::memory_order_acquire);
}

}  // namespace BvkStd
