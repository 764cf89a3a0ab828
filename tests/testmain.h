// QTEST_MAIN for the window tests, whose process then ends as the
// program's does: the file work the tests started is waited for, as long
// as the program's end would at most give it, before the application
// object goes, and the process ends as the program's does under Windows,
// with whatever can keep it from ending.
#pragma once

#include "filework.h"
#include "processend.h"

#include <QTest>

#include <cstdio>

namespace testmain {

// File work still under way well after the tests ended is a fault of the
// tests: said, and the run fails without waiting for it.
inline int afterTests(int status)
{
    if (filework::end(QDeadlineTimer(10000)))
        return status;
    std::fputs("File work was still under way 10 s after the tests had ended.\n", stderr);
    processend::now(status == 0 ? 1 : status);
}

} // namespace testmain

#define TORVANE_TEST_MAIN(TestObject)                                                  \
    static int runTests(int argc, char *argv[])                                       \
    {                                                                                 \
        QTest::Internal::callInitMain<TestObject>();                                  \
        QTEST_MAIN_SETUP()                                                            \
        int status = 0;                                                               \
        {                                                                             \
            TestObject tc;                                                            \
            QTEST_SET_MAIN_SOURCE_PATH                                                \
            status = QTest::qExec(&tc, argc, argv);                                   \
        }                                                                             \
        return testmain::afterTests(status);                                          \
    }                                                                                 \
    int main(int argc, char *argv[]) { return processend::atReturn(runTests(argc, argv)); }
