#pragma once
// A ticket lock: whoever asks first gets the lock first, so the UI thread
// never starves behind the PTY reader however busy the reader is.

#include <atomic>
#include <cstdint>
#include <utility>

namespace term {

class FairMutex {
public:
    void lock()
    {
        uint32_t ticket = m_next.fetch_add(1, std::memory_order_relaxed);
        // The other side holds the lock for one short slice at a time, so a
        // brief spin saves the wake-up latency of sleeping.
        for (int i = 0; i < 4000; ++i) {
            if (m_serving.load(std::memory_order_acquire) == ticket)
                return;
            relax();
        }
        uint32_t serving;
        while ((serving = m_serving.load(std::memory_order_acquire)) != ticket)
            m_serving.wait(serving, std::memory_order_acquire);
    }
    bool try_lock()
    {
        uint32_t serving = m_serving.load(std::memory_order_acquire);
        uint32_t expected = serving;
        return m_next.compare_exchange_strong(expected, serving + 1, std::memory_order_acquire);
    }
    void unlock()
    {
        m_serving.fetch_add(1, std::memory_order_release);
        m_serving.notify_all();
    }

private:
    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<uint32_t> m_next { 0 };
    std::atomic<uint32_t> m_serving { 0 };
};

// A value that is only reached through the fair lock.
template<typename T>
class FairLocked {
public:
    class Guard {
    public:
        explicit Guard(FairLocked& owner)
            : m_owner(&owner)
        {
            m_owner->m_mutex.lock();
        }
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
        {
        }
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_owner)
                m_owner->m_mutex.unlock();
        }
        T* operator->() const { return &m_owner->m_value; }
        T& operator*() const { return m_owner->m_value; }

    private:
        FairLocked* m_owner;
    };

    template<typename... Args>
    explicit FairLocked(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }

    Guard lock() { return Guard(*this); }

private:
    FairMutex m_mutex;
    T m_value;
};

}
