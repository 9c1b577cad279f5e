#include <gtest/gtest.h>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"

TEST(Tables, Placeholder) { EXPECT_EQ(RoundUpToBlocks(0.0f), 0); }
