// QTEST_MAIN for the window tests, whose process then ends as the
// program's does: a test program's end under Windows is the program's end,
// and so is whatever can keep it from ending.
#pragma once

#include "processend.h"

#include <QTest>

#define TORVANE_TEST_MAIN(TestObject)                                                  \
    static int runTests(int argc, char *argv[])                                       \
    {                                                                                 \
        QTest::Internal::callInitMain<TestObject>();                                  \
        QTEST_MAIN_SETUP()                                                            \
        TestObject tc;                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                    \
        return QTest::qExec(&tc, argc, argv);                                         \
    }                                                                                 \
    int main(int argc, char *argv[]) { return processend::atReturn(runTests(argc, argv)); }
