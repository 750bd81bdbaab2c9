// Placeholder removed once the engine has tests of its own.
#include <gtest/gtest.h>
namespace jz::core { int EngineAnchor(); }
TEST(EngineBuild, Links) { EXPECT_EQ(jz::core::EngineAnchor(), 0); }
