/*
 * Checks the worker thread wrapper with plain thread routines and with a callable: one start per
 * object, waiting with a limit, the exit code and the forced end.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/thread.h"

using tomelo::WorkerThread;

namespace {

unsigned __stdcall AddOne(void* parameter) {
    auto* value = static_cast<std::atomic<int>*>(parameter);
    // The increment yields the new value, so a start value of 41 gives 42 both in the variable and
    // as the exit code.
    return static_cast<unsigned>(++*value);
}

// Never returns, so that only Terminate can end the thread.
unsigned __stdcall SleepForever(void*) {
    ::Sleep(INFINITE);
    return 0;
}

}  // namespace

TEST(WorkerThreadTest, RunsRoutineWithParameterAndReportsExitCode) {
    std::atomic<int> value{41};
    WorkerThread thread;
    ASSERT_TRUE(thread.Start(&AddOne, &value));
    EXPECT_FALSE(thread.Start(&AddOne, &value)) << "one thread per object";
    ASSERT_TRUE(thread.Wait(5000));
    EXPECT_EQ(value.load(), 42);
    EXPECT_EQ(thread.ExitCode(), 42u);
    EXPECT_FALSE(thread.Running());
}

TEST(WorkerThreadTest, RunsCallableItOwns) {
    std::atomic<int> calls{0};
    WorkerThread thread;
    ASSERT_TRUE(thread.Start([&calls] {
        ++calls;
        return 7u;
    }));
    ASSERT_TRUE(thread.Wait(5000));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(thread.ExitCode(), 7u);
}

TEST(WorkerThreadTest, ForcedEndStopsAThreadThatNeverReturns) {
    WorkerThread thread;
    ASSERT_TRUE(thread.Start(&SleepForever, nullptr));
    // A wait that times out gives false and leaves the thread running.
    EXPECT_FALSE(thread.Wait(50));
    EXPECT_TRUE(thread.Running());
    EXPECT_EQ(thread.ExitCode(), static_cast<DWORD>(STILL_ACTIVE));
    ASSERT_TRUE(thread.Terminate(3));
    ASSERT_TRUE(thread.Wait(5000));
    EXPECT_EQ(thread.ExitCode(), 3u);
}

TEST(WorkerThreadTest, UnstartedThreadIsNotWaitedFor) {
    WorkerThread thread;
    // With no thread there is nothing to wait for, which counts as success, while ending one is
    // refused.
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.Terminate(0));
}
