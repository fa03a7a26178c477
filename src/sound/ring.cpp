/*
 * Passes 64-bit words from one producer to one consumer without a lock. Both positions are
 * counters that keep growing: push writes a slot and then advances the tail, pop reads a slot and
 * then advances the head. A handle shares ownership of the ring and gives its claim back when
 * destroyed.
 */
#include "sound/ring.h"

namespace sound {

std::shared_ptr<CommandRing> CommandRing::create() { return std::shared_ptr<CommandRing>(new CommandRing()); }

std::optional<CommandRing::Producer> CommandRing::claim_producer()
{
    bool expected = false;
    if (!m_producer_claimed.compare_exchange_strong(expected, true))
        return std::nullopt;
    return Producer(shared_from_this());
}

std::optional<CommandRing::Consumer> CommandRing::claim_consumer()
{
    bool expected = false;
    if (!m_consumer_claimed.compare_exchange_strong(expected, true))
        return std::nullopt;
    return Consumer(shared_from_this());
}

std::uint64_t CommandRing::pending() const { return tail() - head(); }

CommandRing::Producer::~Producer()
{
    // A moved-from handle has no ring, so it leaves the claim alone.
    if (m_ring)
        m_ring->m_producer_claimed.store(false);
}

bool CommandRing::Producer::push(std::uint64_t word)
{
    CommandRing& r = *m_ring;
    std::uint64_t tail = r.m_tail.load(std::memory_order_relaxed);
    std::uint64_t head = r.m_head.load(std::memory_order_acquire);
    // The mask applies to indexing alone: with tail 512 and head 0 the difference exceeds 511, so
    // the ring is full.
    if (tail - head > MASK)
        return false;
    r.m_slots[tail & MASK] = word;
    r.m_tail.store(tail + 1, std::memory_order_release);
    return true;
}

CommandRing::Consumer::~Consumer()
{
    if (m_ring)
        m_ring->m_consumer_claimed.store(false);
}

std::optional<std::uint64_t> CommandRing::Consumer::pop()
{
    CommandRing& r = *m_ring;
    std::uint64_t tail = r.m_tail.load(std::memory_order_acquire);
    std::uint64_t head = r.m_head.load(std::memory_order_relaxed);
    if (head == tail)
        return std::nullopt;
    std::uint64_t word = r.m_slots[head & MASK];
    r.m_head.store(head + 1, std::memory_order_release);
    return word;
}

}
