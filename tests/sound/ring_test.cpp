#include <gtest/gtest.h>

#include "sound/ring.h"

using namespace sound;

TEST(CommandRing, FullRingDropsUntilTheConsumerTakesOne)
{
    auto ring = CommandRing::create();
    auto producer = ring->claim_producer();
    auto consumer = ring->claim_consumer();
    ASSERT_TRUE(producer && consumer);
    for (std::uint64_t i = 0; i < 512; ++i)
        ASSERT_TRUE(producer->push(i));
    EXPECT_FALSE(producer->push(999));
    EXPECT_EQ(ring->pending(), 512u);
    EXPECT_EQ(consumer->pop(), 0u);
    EXPECT_TRUE(producer->push(512));
    EXPECT_FALSE(producer->push(513));
    for (std::uint64_t i = 1; i <= 512; ++i)
        ASSERT_EQ(consumer->pop(), i);
    EXPECT_EQ(consumer->pop(), std::nullopt);
}

TEST(CommandRing, EmptyPopLeavesHeadAndOrderSurvivesManyWraps)
{
    auto ring = CommandRing::create();
    auto producer = ring->claim_producer();
    auto consumer = ring->claim_consumer();
    EXPECT_EQ(consumer->pop(), std::nullopt);
    EXPECT_EQ(ring->head(), 0u);
    std::uint64_t next_in = 0, next_out = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(producer->push(next_in++));
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(consumer->pop(), next_out++);
    }
    EXPECT_EQ(ring->head(), 12000u);
    EXPECT_EQ(ring->tail(), 12000u);
}

TEST(CommandRing, OneHandleOfEachSideAtATime)
{
    auto ring = CommandRing::create();
    auto consumer = ring->claim_consumer();
    ASSERT_TRUE(consumer);
    EXPECT_FALSE(ring->claim_consumer());
    consumer.reset();
    EXPECT_TRUE(ring->claim_consumer());

    auto producer = ring->claim_producer();
    ASSERT_TRUE(producer);
    EXPECT_FALSE(ring->claim_producer());
    // A moved-from handle releases nothing twice.
    auto moved = std::move(*producer);
    producer.reset();
    EXPECT_FALSE(ring->claim_producer());
}

TEST(CommandRing, CommandWords)
{
    EXPECT_EQ(music_preview_command(3), 0x30Fu);
    EXPECT_EQ(std::uint64_t(COMMAND_EFFECTS_PREVIEW), 16u);
    EXPECT_EQ(std::uint64_t(COMMAND_MUSIC_REFRESH), 14u);
    EXPECT_EQ(tool_cue(300, 4, 2), (std::uint64_t(2) << 32) | (4u << 16) | (255u << 8));
    EXPECT_EQ(judgement_cue(1), 0x107u);
}
