/*
 * Checks finiteNumber against a table of texts, each paired with the value it must return or with
 * nullopt where the text must be refused. The accepted texts cover signs, a missing whole or
 * fraction part, exponents, a single space before or after, and a 17-digit double. The refused
 * ones cover exponents beyond float range in both directions, hex, nan and infinities, empty or
 * lone-sign text, and stray characters inside or after the number.
 */
#include "common/FiniteNumber.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <ostream>

namespace
{
struct NumberCase
{
    const char* text;
    // Empty means the text must be refused.
    std::optional<double> expected;
};

using testSupport::operator<<;

class FiniteNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P (FiniteNumber, ReadsWhatJuceWritesAndRefusesTheRest)
{
    const auto& c = GetParam();
    // Optionals compare equal only when both are empty or both hold the same double, so an
    // accepted text must give the exact value, as "0.6000000238418579" does.
    EXPECT_EQ (finiteNumber (c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Texts, FiniteNumber, ::testing::Values (
    NumberCase { "0.5", 0.5 },
    NumberCase { "124.0", 124.0 },
    NumberCase { "-3", -3.0 },
    NumberCase { "+2.5", 2.5 },
    NumberCase { ".25", 0.25 },
    NumberCase { "7.", 7.0 },
    NumberCase { "1e-05", 1e-05 },
    NumberCase { "2.5E+2", 250.0 },
    NumberCase { " 1", 1.0 },
    NumberCase { "1 ", 1.0 },
    NumberCase { "0.6000000238418579", 0.6000000238418579 },
    NumberCase { "0.25e4294967296", std::nullopt },
    NumberCase { "1e999999999999", std::nullopt },
    NumberCase { "1e39", std::nullopt },
    NumberCase { "-1e39", std::nullopt },
    NumberCase { "1e-999999999999", std::nullopt },
    NumberCase { "-0x1p3", std::nullopt },
    NumberCase { "0x10", std::nullopt },
    NumberCase { "nan", std::nullopt },
    NumberCase { "inf", std::nullopt },
    NumberCase { "-infinity", std::nullopt },
    NumberCase { "", std::nullopt },
    NumberCase { " ", std::nullopt },
    NumberCase { "-", std::nullopt },
    NumberCase { ".", std::nullopt },
    NumberCase { "1e", std::nullopt },
    NumberCase { "1e+", std::nullopt },
    NumberCase { "1.2.3", std::nullopt },
    NumberCase { "1 2", std::nullopt },
    NumberCase { "--1", std::nullopt },
    NumberCase { "1,5", std::nullopt },
    NumberCase { "0.5abc", std::nullopt }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.text, testInfo.index); });
} // namespace
