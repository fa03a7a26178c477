#pragma once
// The sound engine: one process-wide object the application drives through
// the free functions below. Every call is cheap, never waits on audio and does
// nothing before `start_engine`. The calls decide what may sound and how
// often, and hand their decisions to the audio side through the command ring
// and the shared parameters; the sound thread opens an output stream only
// while something can be heard.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "sound/levels.h"
#include "sound/output.h"
#include "sound/ring.h"

namespace sound {

void start_engine(Levels const& levels);
void play_cue(Cue cue);
// 0 westworld, 1 chips, 2 rhythm, 3 loom and factory.
void set_music_theme(std::uint8_t theme);
// 0 none, 1 game view, 2 hive view.
void set_sound_scene(std::uint8_t scene);
void set_window_active(bool active);
void set_spray_level(float level);
void set_levels(Levels const& levels);
void play_music_preview(std::uint8_t track);
void play_effects_preview();
void set_activity_level(float level);

// What the engine was last told, for the views that show it and for tests;
// none before `start_engine`.
struct Snapshot {
    Levels levels;
    bool window_active { true };
    std::uint8_t scene { 0 };
    std::uint8_t theme { 0 };
    float activity { 0 };
    float spray { 0 };
    float master { 0 };
    float music { 0 };
    float sfx { 0 };
    float background { 1 };
    bool mute { false };
    // Commands queued and not yet taken by an output stream.
    std::uint64_t pending { 0 };
};
std::optional<Snapshot> snapshot();

// Wakes the sound thread; unbounded, never blocks the sender.
class WakeChannel {
public:
    enum class Wait { Woken, TimedOut, Disconnected };
    void send();
    // Takes one message, waiting at most `timeout`.
    Wait wait(std::chrono::milliseconds timeout);
    // The sending side is gone: the waiting thread ends.
    void disconnect();
    std::uint64_t sent() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_pending { 0 };
    std::uint64_t m_sent { 0 };
    bool m_disconnected { false };
};

// Owns the output stream: opens it when woken, closes it after the render
// reported silence, reopens it after a stream error. Returns when the wake
// channel is disconnected.
void sound_thread_main(WakeChannel& wake, std::shared_ptr<SharedParams> shared, std::shared_ptr<CommandRing> ring,
    output::Host& host);

// An open, playing stream that renders from a fresh render state, or none.
std::unique_ptr<output::Stream> open_output_stream(
    std::shared_ptr<SharedParams> const& shared, std::shared_ptr<CommandRing> const& ring, output::Host& host);

// The engine behind the free functions; tests build their own with a test
// clock and a wake channel they read.
class Engine {
public:
    // Nothing is applied until `start`.
    // Without a clock of its own the engine reads the process clock.
    Engine(Levels const& levels, base::Clock const* clock, std::shared_ptr<WakeChannel> wake);
    void set_wake(std::shared_ptr<WakeChannel> wake) { m_wake = std::move(wake); }

    // Stores the levels and applies them, as every `start_engine` does.
    void start(Levels const& levels);
    void play_cue(Cue cue);
    void set_music_theme(std::uint8_t theme);
    void set_sound_scene(std::uint8_t scene);
    void set_window_active(bool active);
    void set_spray_level(float level);
    void set_levels(Levels const& levels);
    void play_music_preview(std::uint8_t track);
    void play_effects_preview();
    void set_activity_level(float level);

    std::shared_ptr<SharedParams> const& shared() const { return m_shared; }
    std::shared_ptr<CommandRing> const& ring() const { return m_ring; }
    Levels const& levels() const { return m_levels; }
    bool window_active() const { return m_window_active; }
    float tokens() const { return m_tokens; }

private:
    void apply_levels();
    void wake();
    void push_and_wake(std::uint64_t word);

    base::Instant now_instant() const;

    base::Clock const* m_clock;
    std::shared_ptr<WakeChannel> m_wake;
    std::optional<base::Instant> m_bucket_refill;
    std::array<std::optional<base::Instant>, 32> m_limiter {};
    std::optional<base::Instant> m_activity_refresh;
    float m_tokens { 5 };
    Levels m_levels;
    std::shared_ptr<SharedParams> m_shared;
    std::shared_ptr<CommandRing> m_ring;
    CommandRing::Producer m_producer;
    bool m_window_active { true };
};

}
