// The program's end on Windows does not wait for the libraries' teardown:
// a program whose teardown never finishes still ends, with its status.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

TEST(ProcessEnd, EndsWithItsStatusWhateverTheTeardown)
{
    std::wstring commandLine = L"\"" TORVANE_END_PROBE L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the probe had not ended after a minute";
    EXPECT_EQ(status, 7u);
}
