#pragma once
// A ticket lock: whoever asks first gets the lock first, so the UI thread
// never starves behind the PTY reader however busy the reader is.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace term {

class FairMutex {
public:
    void lock()
    {
        std::unique_lock guard(m_mutex);
        uint64_t ticket = m_next++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }
    // Succeeds only when nobody holds or waits for the lock.
    bool try_lock()
    {
        std::lock_guard guard(m_mutex);
        if (m_serving != m_next)
            return false;
        ++m_next;
        return true;
    }
    // True while the holder has someone queued behind it.
    bool has_waiters()
    {
        std::lock_guard guard(m_mutex);
        return m_next - m_serving > 1;
    }
    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    uint64_t m_next { 0 };
    uint64_t m_serving { 0 };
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
        bool has_waiters() const { return m_owner->m_mutex.has_waiters(); }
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
