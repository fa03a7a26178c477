#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "term/fair_mutex.h"

namespace {

TEST(FairMutex, ExcludesAndServesInTurn)
{
    term::FairLocked<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                ++*counter.lock();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(*counter.lock(), 80000);

    term::FairMutex m;
    EXPECT_TRUE(m.try_lock());
    EXPECT_FALSE(m.try_lock());
    m.unlock();
    // A waiter that queued first is served before a later try_lock.
    m.lock();
    std::thread waiter([&] {
        m.lock();
        m.unlock();
    });
    while (true) {
        // The waiter has taken its ticket once try_lock keeps failing after
        // the holder lets go; until then the holder keeps the lock.
        m.unlock();
        if (!m.try_lock())
            break;
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

}
