#pragma once
// QTest's waiting macros for GoogleTest tests.
//
// QTRY_VERIFY and QTRY_COMPARE report a failure to QTest's own result log and return, and GoogleTest
// never reads that log: a wait that timed out would let the test pass. Include this header after
// <QTest> in a GoogleTest file and the same macros fail the GoogleTest test instead.
#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                   \
  ASSERT_TRUE(QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, (timeout)))             \
      << "waited " << (timeout) << " ms for: " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                     \
  do {                                                                                           \
    QTest::qWaitFor([&]() { return (actual) == (expected); }, (timeout));                        \
    ASSERT_TRUE((actual) == (expected)) << "waited " << (timeout) << " ms for: " #actual " == " #expected; \
  } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
