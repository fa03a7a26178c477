#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "app/kit/toast.h"

namespace {

using namespace std::chrono_literals;
using toast::Kind;
using toast::LayerModel;
using toast::Toast;
using toast::ToastList;

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override { base::set_clock(&clock); }
    void TearDown() override { base::set_clock(nullptr); }

    std::uint64_t show(Kind kind, std::string text, std::optional<std::string> key = {})
    {
        Toast t = Toast::create(kind, std::move(text));
        if (key)
            t = std::move(t).with_key(*key);
        return list.show(std::move(t), clock.now());
    }
    LayerModel::Frame frame(bool reduce = false) { return layer.update(list, clock.now(), reduce); }
    // Renders frames 16 ms apart for `d`.
    LayerModel::Frame run_for(std::chrono::milliseconds d, bool reduce = false)
    {
        LayerModel::Frame f;
        for (auto t = 0ms; t < d; t += 16ms) {
            clock.advance(16ms);
            f = frame(reduce);
        }
        return f;
    }
    void expire_due()
    {
        for (auto id : layer.expire(clock.now()))
            list.dismiss(id);
    }

    base::TestClock clock;
    ToastList list;
    LayerModel layer;
};

TEST_F(ToastTest, IdsStartAtOneAndKeepGrowing)
{
    EXPECT_EQ(show(Kind::Info, "a"), 1u);
    EXPECT_EQ(show(Kind::Info, "b"), 2u);
    list.dismiss(2);
    list.dismiss(99);
    EXPECT_EQ(show(Kind::Info, "c"), 3u);
    ASSERT_EQ(list.toasts().size(), 2u);
    EXPECT_EQ(*list.toasts()[1].text, "c");
}

TEST_F(ToastTest, KeyReplacesOnlyTheSameKey)
{
    show(Kind::Info, "plain");
    show(Kind::Success, "first", "copied");
    show(Kind::Info, "other", "other");
    show(Kind::Success, "second", "copied");
    std::vector<std::string> texts;
    for (auto const& t : list.toasts())
        texts.push_back(*t.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "plain", "other", "second" }));
}

TEST_F(ToastTest, ReplacedCardSlidesOutWhileTheNewOneEnters)
{
    show(Kind::Success, "first", "k");
    frame();
    run_for(500ms);
    show(Kind::Success, "second", "k");
    auto f = frame();
    ASSERT_EQ(f.cards.size(), 2u);
    EXPECT_TRUE(f.cards[0].leaving); // the leaving one is drawn first (underneath)
    EXPECT_EQ(*f.cards[1].toast.text, "second");
    EXPECT_EQ(f.cards[1].bottom, -1.5f * 68); // enters from below
    f = run_for(1500ms);
    ASSERT_EQ(f.cards.size(), 1u);
    EXPECT_EQ(layer.entries().size(), 1u);
}

TEST_F(ToastTest, CollapsedStackShowsThreeNewest)
{
    for (int i = 0; i < 5; ++i)
        show(Kind::Info, "t" + std::to_string(i));
    frame();
    auto f = run_for(1000ms);
    ASSERT_EQ(f.cards.size(), 5u);
    // Drawing order: oldest first, newest (front) last.
    auto const& front = f.cards[4];
    EXPECT_EQ(*front.toast.text, "t4");
    EXPECT_NEAR(front.width, 360, 0.01);
    EXPECT_NEAR(front.bottom, 0, 0.01);
    EXPECT_NEAR(f.cards[3].width, 324, 0.05);
    EXPECT_NEAR(f.cards[2].width, 288, 0.05);
    EXPECT_NEAR(f.cards[3].bottom, 0.1f * 68 + 12, 0.05);
    EXPECT_NEAR(f.cards[3].bottom + f.cards[3].height - (front.bottom + front.height), 12, 0.05); // peeks 12 px
    EXPECT_NEAR(f.cards[1].opacity, 0, 1e-3);
    EXPECT_NEAR(f.cards[0].opacity, 0, 1e-3);
    EXPECT_NEAR(f.stack_height, 68 + 24, 0.01);
}

TEST_F(ToastTest, ExpiryFollowsKindsAndShowTime)
{
    show(Kind::Info, "info");
    clock.advance(1s); // not yet rendered: the countdown still starts at show
    show(Kind::Error, "error");
    auto f = frame();
    ASSERT_TRUE(f.reschedule && *f.reschedule);
    EXPECT_EQ(**f.reschedule, list.toasts()[0].created + 3s);
    EXPECT_FALSE(frame().reschedule); // unchanged deadline keeps the task
    clock.advance(2s);
    expire_due();
    ASSERT_EQ(list.toasts().size(), 1u);
    EXPECT_EQ(*list.toasts()[0].text, "error");
    f = frame();
    ASSERT_TRUE(f.reschedule && *f.reschedule);
    EXPECT_EQ(**f.reschedule, list.toasts()[0].created + 8s);
    clock.advance(5999ms);
    expire_due();
    EXPECT_EQ(list.toasts().size(), 1u);
    frame();
    clock.advance(1ms);
    expire_due();
    EXPECT_TRUE(list.toasts().empty());
    f = frame();
    EXPECT_FALSE(f.reschedule); // the expiry cleared the schedule, nothing new to wait for
    EXPECT_FALSE(layer.scheduled());
}

TEST_F(ToastTest, HoverPausesAndSpreadsTheStack)
{
    show(Kind::Info, "a");
    show(Kind::Info, "b");
    frame();
    clock.advance(1s);
    EXPECT_TRUE(layer.set_hovered(true));
    EXPECT_FALSE(layer.set_hovered(true));
    auto f = frame();
    ASSERT_TRUE(f.reschedule);
    EXPECT_FALSE(*f.reschedule); // every countdown stopped
    float paused = f.cards[1].progress;
    EXPECT_NEAR(paused, 1.0f / 3, 1e-3);
    f = run_for(5s);
    EXPECT_EQ(list.toasts().size(), 2u);
    EXPECT_NEAR(f.cards[1].progress, paused, 1e-6);
    EXPECT_NEAR(f.cards[1].bottom, 0, 0.01);
    EXPECT_NEAR(f.cards[0].bottom, 68 + 12, 0.01); // expanded with 12 px gaps
    EXPECT_NEAR(f.cards[0].width, 360, 0.01);
    EXPECT_NEAR(f.stack_height, 68 + 12 + 68, 0.01);
    EXPECT_FALSE(f.wants_frame); // rings stand still, springs at rest
    layer.set_hovered(false);
    f = frame();
    ASSERT_TRUE(f.reschedule && *f.reschedule);
    EXPECT_EQ(**f.reschedule, clock.now() + 2s); // what was left
}

TEST_F(ToastTest, HoverClearsWhenTheListEmpties)
{
    auto id = show(Kind::Info, "a");
    frame();
    layer.set_hovered(true);
    list.dismiss(id);
    frame();
    EXPECT_FALSE(layer.hovered());
}

TEST_F(ToastTest, DismissedCardSlidesDownAndIsForgotten)
{
    auto id = show(Kind::Info, "a");
    frame();
    EXPECT_TRUE(layer.record_height(id, 40));
    EXPECT_FALSE(layer.record_height(id, 40.4f));
    auto f = frame();
    EXPECT_EQ(f.cards[0].height, 68.4f); // measured height + 28 at once, no animation
    run_for(500ms);
    list.dismiss(id);
    f = frame();
    ASSERT_EQ(f.cards.size(), 1u);
    EXPECT_TRUE(f.cards[0].leaving);
    f = run_for(2s);
    EXPECT_TRUE(f.cards.empty());
    EXPECT_TRUE(layer.entries().empty());
    EXPECT_TRUE(layer.heights().empty());
}

TEST_F(ToastTest, ReduceMotionJumpsAndKeepsRingsFull)
{
    show(Kind::Info, "a");
    show(Kind::Success, "b");
    auto f = frame(true);
    EXPECT_FALSE(f.wants_frame);
    EXPECT_EQ(f.cards[1].bottom, 0.0f);
    EXPECT_EQ(f.cards[1].progress, 1.0f);
    EXPECT_EQ(f.cards[1].close_tint, 1.0f);
    clock.advance(3s);
    expire_due();
    EXPECT_TRUE(list.toasts().empty());
}

TEST_F(ToastTest, RingOutline)
{
    EXPECT_TRUE(toast::ring_outline({ 0, 0 }, 0).empty());
    auto half = toast::ring_outline({ 20, 20 }, 0.5f);
    ASSERT_EQ(half.size(), 1u);
    // Starts at the top on the outer edge; every point lies within the band or its round ends.
    EXPECT_NEAR(half[0].front().x, 20, 1e-4);
    EXPECT_NEAR(half[0].front().y, 20 - 18.5f, 1e-4);
    for (auto p : half[0]) {
        float r = std::hypot(p.x - 20, p.y - 20);
        EXPECT_GE(r, 15.5f - 1e-3f);
        EXPECT_LE(r, 18.5f + 1e-3f);
    }
    // 24 segments for half the ring: 25 outer and 25 inner points plus two caps.
    EXPECT_EQ(half[0].size(), 25u + 25u + 7u + 7u);
    EXPECT_EQ(toast::ring_outline({ 0, 0 }, 0.01f)[0].size(), 3u + 3u + 14u);
    // A full ring comes in two halves, capped at the ends only.
    auto full = toast::ring_outline({ 0, 0 }, 1);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].size() + full[1].size(), 25u * 4 + 14u);
}

}
