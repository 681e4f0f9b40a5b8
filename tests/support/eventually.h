#pragma once

#include <QTest>
#include <gtest/gtest.h>

namespace quillon::test {

// Processes events until the condition holds or the time is up; true when it held. Meant for
// ASSERT_TRUE: a wait that runs out must fail the test, not just stop waiting.
template <typename Condition>
[[nodiscard]] bool eventually(Condition &&condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), timeoutMs);
}

} // namespace quillon::test

// Waits for a condition; fails the test (and returns from it) when it never holds.
#define ASSERT_EVENTUALLY(condition, timeoutMs)                                                          \
    ASSERT_TRUE(::quillon::test::eventually([&] { return bool(condition); }, (timeoutMs)))               \
        << "still false after " << (timeoutMs) << " ms: " #condition

// Waits for a value to reach what is expected; on time-out the failure shows both values.
#define ASSERT_EVENTUALLY_EQ(actual, expected, timeoutMs)                                                \
    do {                                                                                                 \
        (void)::quillon::test::eventually([&] { return (actual) == (expected); }, (timeoutMs));          \
        ASSERT_EQ(actual, expected) << "after waiting " << (timeoutMs) << " ms";                         \
    } while (false)
