#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/spawn.h"
#include "sound/engine.h"

using namespace sound;
using namespace std::chrono_literals;

namespace {

// Polls until `done` or two seconds passed.
template<typename F>
bool eventually(F done)
{
    for (int i = 0; i < 400; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

struct ThreadRig {
    ThreadRig()
    {
        host.config = { 2, 8000 };
        host.period = 256;
        thread = std::thread([this] { sound_thread_main(wake, shared, ring, host); });
    }
    ~ThreadRig()
    {
        wake.disconnect();
        thread.join();
    }
    output::NullHost host;
    WakeChannel wake;
    std::shared_ptr<SharedParams> shared { std::make_shared<SharedParams>() };
    std::shared_ptr<CommandRing> ring { CommandRing::create() };
    CommandRing::Producer producer { *ring->claim_producer() };
    std::thread thread;
};

}

TEST(SoundThread, OpensOnWakeClosesAfterSilenceAndReopensForTheNextCue)
{
    ThreadRig rig;
    rig.host.unpaced = true;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(rig.host.streams_built, 0) << "no stream until something can sound";

    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.shared->running.load(); }));
    EXPECT_EQ(rig.host.streams_alive, 1);
    // Nothing plays: the render reports silence after a second of output and
    // the next quiet wait closes the stream.
    ASSERT_TRUE(eventually([&] { return !rig.shared->running.load(); }));
    EXPECT_EQ(rig.host.streams_alive, 0);

    rig.shared->master = 1;
    rig.shared->sfx = 1;
    rig.producer.push(tool_cue(0, 3, 1));
    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.ring->pending() == 0; })) << "the new stream drains the cue";
    EXPECT_EQ(rig.host.streams_built, 2);
    ASSERT_TRUE(eventually([&] { return rig.host.peak.load() > 0.001f; }));
}

TEST(SoundThread, WakeWhileOpenChangesNothing)
{
    ThreadRig rig;
    rig.shared->scene = 1; // music keeps the stream busy
    rig.shared->master = 1;
    rig.shared->music = 1;
    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.shared->running.load(); }));
    rig.wake.send();
    rig.wake.send();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.host.streams_built, 1);
    EXPECT_EQ(rig.host.streams_alive, 1);
}

TEST(SoundThread, StreamErrorReopensAndFailedOpensWaitForTheNextWake)
{
    ThreadRig rig;
    rig.shared->scene = 1;
    rig.shared->master = 1;
    rig.shared->music = 1;
    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.host.streams_built == 1 && rig.shared->running; }));

    rig.host.fail_streams();
    // The stream is alive a moment before the thread marks it running.
    ASSERT_TRUE(eventually(
        [&] { return rig.host.streams_built == 2 && rig.host.streams_alive == 1 && rig.shared->running; }));

    // The device goes away: the reopen fails and the thread stays without a stream.
    rig.host.has_device = false;
    rig.host.fail_streams();
    ASSERT_TRUE(eventually([&] { return rig.host.streams_alive == 0 && !rig.shared->running; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rig.host.streams_built, 2);

    rig.host.has_device = true;
    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.host.streams_alive == 1 && rig.shared->running; }));
}

TEST(SoundThread, FailedBuildOrPlayLeavesNoStreamAndReleasesTheRing)
{
    ThreadRig rig;
    rig.host.fail_play = true;
    rig.wake.send();
    ASSERT_TRUE(eventually([&] { return rig.host.streams_built == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.host.streams_alive, 0);
    EXPECT_FALSE(rig.shared->running);
    EXPECT_TRUE(rig.ring->claim_consumer()) << "the failed open released its claim";
}

TEST(SoundThread, NoDeviceNeverFails)
{
    output::NullHost host;
    host.has_device = false;
    auto shared = std::make_shared<SharedParams>();
    auto ring = CommandRing::create();
    EXPECT_EQ(open_output_stream(shared, ring, host), nullptr);
    host.has_device = true;
    auto consumer = ring->claim_consumer();
    EXPECT_EQ(open_output_stream(shared, ring, host), nullptr) << "the ring is in use";
    consumer.reset();
    auto stream = open_output_stream(shared, ring, host);
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(shared->running);
}

// A process that played sound and exits ends cleanly: the sound thread is
// stopped before the statics it uses go. The test runs itself as the child.
TEST(SoundThread, ExitAfterPlayingEndsCleanly)
{
    if (std::getenv("TARVEL_SOUND_EXIT_CHILD")) {
        start_engine(Levels {});
        for (int i = 0; i < 20; ++i) {
            play_cue(1);
            std::this_thread::sleep_for(2ms);
        }
        std::exit(0);
    }
    for (int run = 0; run < 3; ++run) {
        base::SpawnOptions options;
        options.argv = { "/proc/self/exe", "--gtest_filter=SoundThread.ExitAfterPlayingEndsCleanly" };
        options.env.push_back({ "TARVEL_SOUND_EXIT_CHILD", std::string("1") });
        options.timeout = 30s;
        auto out = base::run(options);
        ASSERT_TRUE(out.is_ok()) << out.error();
        EXPECT_FALSE(out->timed_out);
        EXPECT_EQ(out->exit_code, 0) << "signal " << out->term_signal << "\n" << out->err;
    }
}
