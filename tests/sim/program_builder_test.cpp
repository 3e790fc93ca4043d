/*
 * Checks that the builder hands out one id per distinct operation, so equal ids mean equal work.
 * Requests that simplify must return the id of an operand, a constant or an earlier operation, and
 * repeated requests must leave the size unchanged. The size counts the two constants along with
 * the inputs and operations, and the budget is measured against that same total.
 */
#include "sim/program_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProgramBuilder, AppliesTheIdentitiesOfConstantsAndRepeatedOperands) {
    ProgramBuilder b(1000);
    const uint32_t x = b.Input(0), y = b.Input(1), zero = b.Const(false), one = b.Const(true);
    std::vector<uint32_t> notX = {x};
    // Made before the table of cases, because "xor with 1" and "not again" must find this id
    // rather than a new one.
    const uint32_t nx = b.Make(kNot, notX);
    std::vector<uint32_t> xy = {x, y};
    const uint32_t andXY = b.Make(kAnd, xy);
    std::vector<uint32_t> yx = {y, x};
    struct Case {
        const char* what;
        OpKind kind;
        std::vector<uint32_t> operands;
        uint32_t expected;
    };
    const Case cases[] = {
        {"and with 0", kAnd, {x, zero, y}, zero},
        {"and with 1", kAnd, {one, x}, x},
        {"and of x, x", kAnd, {x, x}, x},
        {"and of nothing", kAnd, {}, one},
        {"and in another order", kAnd, {y, x, y}, andXY},
        {"or with 1", kOr, {x, one}, one},
        {"or with 0", kOr, {zero, y}, y},
        {"or of nothing", kOr, {}, zero},
        {"xor of x, x", kXor, {x, x}, zero},
        {"xor of x, x, y", kXor, {x, y, x}, y},
        {"xor with 1", kXor, {x, one}, nx},
        {"xor with 1, 1", kXor, {one, x, one}, x},
        {"not of not", kNot, {nx}, x},
        {"not of 0", kNot, {zero}, one},
        {"not of 1", kNot, {one}, zero},
        {"not again", kNot, {x}, nx},
    };
    for (const Case& c : cases) {
        // Make gets a fresh vector each time, since the operands of a const case can't be passed
        // as a mutable one.
        std::vector<uint32_t> operands = c.operands;
        EXPECT_EQ(b.Make(c.kind, operands), c.expected) << c.what;
    }
    EXPECT_EQ(b.Make(kAnd, yx), andXY);
    EXPECT_EQ(b.Kind(andXY), kAnd);
    ASSERT_EQ(b.OperandCount(andXY), 2u);
    EXPECT_EQ(b.Operands(andXY)[0], x);
    EXPECT_EQ(b.Operands(andXY)[1], y);
}

TEST(ProgramBuilder, FindsEveryOperationAgainAcrossTableGrowth) {
    // Enough operations to make the table grow several times; each asked for again gives its id.
    ProgramBuilder b(1 << 20);
    std::vector<uint32_t> inputs, made;
    for (int k = 0; k < 100; ++k) inputs.push_back(b.Input(k));
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = i + 1; j < inputs.size(); ++j) {
            // Each unordered pair comes up once, with its kind fixed by the parity of i + j: 100
            // inputs give 4,950 pairs, so the size must be 5,052.
            std::vector<uint32_t> operands = {inputs[i], inputs[j]};
            made.push_back(b.Make((i + j) % 2 ? kAnd : kXor, operands));
        }
    size_t size = b.Size();
    EXPECT_EQ(size, 2 + inputs.size() + made.size());  // no two different operations fell together
    size_t n = 0;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (size_t j = i + 1; j < inputs.size(); ++j) {
            // Operands are swapped but the loops keep their order, so n walks through made in
            // step.
            std::vector<uint32_t> operands = {inputs[j], inputs[i]};
            ASSERT_EQ(b.Make((i + j) % 2 ? kAnd : kXor, operands), made[n++]) << i << " " << j;
        }
    EXPECT_EQ(b.Size(), size);
    EXPECT_EQ(b.Input(42), inputs[42]);
}

TEST(ProgramBuilder, OverBudgetPastItsOperations) {
    ProgramBuilder b(10);
    for (int k = 0; k < 8; ++k) b.Input(k);
    EXPECT_FALSE(b.OverBudget());  // two constants and eight inputs
    // The ninth input brings the total to 11, one past the budget of 10; reaching 10 exactly was
    // still allowed.
    b.Input(8);
    EXPECT_TRUE(b.OverBudget());
}

}  // namespace
