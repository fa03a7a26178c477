/*
 * Checks that the lock keeps threads apart and that its holder can see another thread queued for
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "term/fair_mutex.h"

namespace {

TEST(FairMutex, Excludes)
{
    term::FairLocked<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The temporary guard lives to the end of the statement, so each increment is done
            // under the lock.
            for (int i = 0; i < 2000; ++i)
                ++*counter.lock();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(*counter.lock(), 8000);

    term::FairMutex m;
    EXPECT_TRUE(m.try_lock());
    EXPECT_FALSE(m.try_lock());
    m.unlock();
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

TEST(FairMutex, HolderSeesSomeoneWaiting)
{
    term::FairLocked<int> value(0);
    auto guard = value.lock();
    EXPECT_FALSE(guard.has_waiters());
    std::thread waiter([&] { *value.lock() = 1; });
    // The thread may start late, so this polls for up to about five seconds.
    for (int i = 0; i < 5000 && !guard.has_waiters(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(guard.has_waiters());
    { auto released = std::move(guard); }
    // Joining with the guard still held would deadlock.
    waiter.join();
    EXPECT_EQ(*value.lock(), 1);
}

}
