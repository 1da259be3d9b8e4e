// A GoogleTest program that misbehaves on request, for the tests of the Wine test runner
// (cmake/wine-run.sh.in). TOMELO_PROBE selects how:
//   (unset)       every test passes and the program ends
//   exit-midway   the second test ends the process with exit code 0, as an outside end can
//   linger        every test passes, then the process does not end
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Probe() {
    const char* value = std::getenv("TOMELO_PROBE");
    return value != nullptr ? value : "";
}

TEST(RunnerProbe, First) {
    SUCCEED();
}

TEST(RunnerProbe, Second) {
    if (Probe() == "exit-midway") {
        ::ExitProcess(0);
    }
}

TEST(RunnerProbe, Third) {
    if (Probe() == "linger") {
        // Runs after the summary and the report are written.
        std::atexit([] { ::Sleep(INFINITE); });
    }
}

}  // namespace
