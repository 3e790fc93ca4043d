/*
 * Checks both directions between a line of digits and a vector of values, where 2 stands for
 * unknown.
 */
#include "app/vectors.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorFromLine, ZeroIsFalseAnythingElseTrueMissingUnknown) {
    struct Case {
        const char* line;
        size_t inputs;
        TDynData expected;
    };
    const Case cases[] = {
        {"0101", 4, {0, 1, 0, 1}},
        {"0 x2", 4, {0, 1, 1, 1}},
        {"0011", 2, {0, 0}},   // characters beyond the inputs are ignored
        {"1", 3, {1, 2, 2}},   // a short line leaves the rest unknown
        {"", 2, {2, 2}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line does not set the size, the vector does. Filling it with 7, which no case
        // expects, exposes an element left unwritten.
        TDynData vector(c.inputs, 7);
        VectorFromLine(c.line, vector);
        EXPECT_EQ(vector, c.expected);
    }
}

TEST(LineFromVector, DigitsWithoutSeparator) {
    EXPECT_EQ(LineFromVector({0, 1, 2, 1}), "0121");
    EXPECT_EQ(LineFromVector({}), "");
}

}  // namespace
