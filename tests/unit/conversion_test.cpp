#include <gtest/gtest.h>

#include "harness.h"
#include "parser.h"

TEST(Conversion, Smoke)
{
    auto c = harness::convert("");
    EXPECT_EQ(c.out,
              "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n</osm>\n\n");
    EXPECT_EQ(c.parse_result, 0);
    auto l = harness::lex_all("(12,-3.5,'it\\'s',0);\r\n", {1});
    ASSERT_EQ(l.tokens.size(), 11u);
    EXPECT_EQ(l.tokens[5].value, "it\\'s");
}
