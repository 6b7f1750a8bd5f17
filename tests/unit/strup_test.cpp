#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "strup.h"

TEST(Strup, Smoke)
{
    char* r = strup("fish & chips");
    EXPECT_STREQ(r, "fish &amp; chips");
    std::free(r);
}
