// The receiver's test programs end through TerminateProcess once the tests
// have run and their output is flushed. Under Wine, a short-lived program
// that loads the window, shell and dialog libraries now and then dies with a
// crash inside Wine while its libraries are unloaded at exit, after every
// test has passed; skipping that unloading keeps the result the tests gave.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
