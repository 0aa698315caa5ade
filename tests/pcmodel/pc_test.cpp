#include "pcmodel/pc.h"

#include <gtest/gtest.h>

TEST(Pc, Placeholder) { pcmodel::Pc pc; EXPECT_TRUE(pc.keyboard_empty()); }
