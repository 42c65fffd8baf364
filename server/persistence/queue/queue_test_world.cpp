// The writer's tests kill backends and restart the server: they use a test
// world of their own (the fixture QueueTestWorld), also when the program is
// started by hand. Set before main, before any test asks for the world.

#include <cstdlib>

namespace {

[[maybe_unused]] const bool g_ownWorld =
    ::setenv("PQTAL_ODBC_TEST_WORLD", PQTAL_QUEUE_TEST_WORLD, 1) == 0;

}  // namespace
