/*
 * Turns application calls into command words on a ring and values in shared parameters, and runs
 * the thread that owns the output stream. A free function locks the global mutex and calls the
 * Engine, which filters the request, pushes a word and sends a wake only while no stream is
 * running. The sound thread answers by opening a stream whose callback renders from the same ring
 * and parameters. The flags running, reopen and silent carry state between the callback, the
 * thread and the engine.
 */
#include "sound/engine.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "sound/render.h"

namespace sound {

// Wake channel ---------------------------------------------------------------

void WakeChannel::send()
{
    {
        // The count is raised under the lock, so a send that comes before the wait is still found
        // by it.
        std::lock_guard lock(m_mutex);
        ++m_pending;
        ++m_sent;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_cv.notify_one();
}

WakeChannel::Wait WakeChannel::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // One fixed deadline, so spurious wake-ups cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    m_cv.wait_until(lock, deadline, [&] { return m_pending > 0 || m_disconnected; });
    // Messages go before the disconnect: with two pending on a disconnected channel, two waits
    // return Woken and the third Disconnected.
    if (m_pending > 0) {
        --m_pending;
        return Wait::Woken;
    }
    return m_disconnected ? Wait::Disconnected : Wait::TimedOut;
}

void WakeChannel::disconnect()
{
    {
        std::lock_guard lock(m_mutex);
        m_disconnected = true;
    }
    m_cv.notify_all();
}

std::uint64_t WakeChannel::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

// Sound thread -----------------------------------------------------------------

std::unique_ptr<output::Stream> open_output_stream(
    std::shared_ptr<SharedParams> const& shared, std::shared_ptr<CommandRing> const& ring, output::Host& host)
{
    auto device = host.default_output_device();
    if (!device)
        return nullptr;
    auto config = device->default_config();
    if (!config || config->channels == 0 || config->sample_rate < 45)
        return nullptr;
    // Claimed only once the device and its config have passed, so those early returns leave the
    // ring untouched.
    auto consumer = ring->claim_consumer();
    if (!consumer)
        return nullptr;
    // Cleared before the stream exists: a true left by the last stream would make the sound thread
    // close the new one at its next timeout.
    shared->silent.store(false);
    auto state = std::make_shared<RenderState>(
        static_cast<float>(config->sample_rate), config->channels, shared, std::move(*consumer));
    unsigned channels = config->channels;
    // The callback's copy of the pointer keeps the render state alive. The error callback only
    // raises a flag; the sound thread does the reopening.
    auto stream = device->build_stream(
        *config, [state, channels](float* buffer, std::size_t len) { render(*state, buffer, len, channels); },
        [shared] { shared->reopen.store(true); });
    if (!stream)
        return nullptr;
    if (!stream->play())
        return nullptr;
    // Set only after play succeeded. Engine::wake sends nothing while this is true, so setting it
    // for a failed stream would stop the wakes that lead to another try.
    shared->running.store(true);
    return stream;
}

void sound_thread_main(WakeChannel& wake, std::shared_ptr<SharedParams> shared, std::shared_ptr<CommandRing> ring,
    output::Host& host)
{
    std::unique_ptr<output::Stream> stream;
    // Clearing running lets Engine::wake send again, so that a later cue can reopen the output.
    auto drop = [&] {
        stream.reset();
        shared->running.store(false);
    };
    for (;;) {
        // The timeout is also the polling interval for reopen and silent, which are set without a
        // wake.
        auto got = wake.wait(std::chrono::milliseconds(250));
        if (got == WakeChannel::Wait::Disconnected) {
            drop();
            return;
        }
        bool woken = got == WakeChannel::Wait::Woken;
        // The exchange reads and clears in one step, so an error raised just after it is kept for
        // the next pass. The old stream goes first because its render state holds the ring's
        // consumer.
        if (shared->reopen.exchange(false)) {
            drop();
            stream = open_output_stream(shared, ring, host);
        }
        // A wake with a stream already open needs nothing here. Silence is acted on only after a
        // timeout, so a pass that took a request does not close the stream.
        if (woken && !stream) {
            stream = open_output_stream(shared, ring, host);
        } else if (!woken && stream && shared->silent.load()) {
            stream->pause();
            drop();
        }
    }
}

// Engine ---------------------------------------------------------------------

namespace {

// The key picks a slot in m_limiter, interval is the least number of seconds between two cues of
// that slot, and cost is what a cue takes from the token bucket.
struct Limit {
    std::uint8_t key;
    double interval;
    float cost;
};

Limit limit_of(Cue cue)
{
    std::uint8_t kind = cue_kind(cue);
    switch (kind) {
    case 0:
        // Byte values above 16 share slot 16: 40 gives key 16, 3 gives key 3.
        return { static_cast<std::uint8_t>(std::min<std::uint64_t>((cue >> 16) & 0xff, 16)), 0.06, 1 };
    case 1:
        return { 17, 0.5, 1 };
    case 2:
        return { 18, 1.0 / 30, 0 };
    case 7:
        return { static_cast<std::uint8_t>(23 + std::min<std::uint64_t>((cue >> 8) & 0xff, 2)), 0.06, 0 };
    // A kind above 13 would give a key past the 32 slots; play_cue asks scene_allows first, which
    // refuses those.
    default:
        // Kinds 3-6 take keys 19-22, kinds 8-13 keys 26-31.
        return { static_cast<std::uint8_t>(kind <= 6 ? 16 + kind : 18 + kind), 0.06, 0 };
    }
}

bool scene_allows(std::uint8_t kind, std::uint8_t scene, std::uint8_t theme)
{
    // The bounds are tested in rising order, so each names only its top: kind 5 falls through to
    // the test for 6 and needs scene 1 with theme 1.
    if (kind <= 1)
        return scene == 1;
    if (kind == 2)
        return scene == 1 && theme == 0;
    if (kind <= 6)
        return scene == 1 && theme == 1;
    if (kind <= 8)
        return scene == 1 && theme == 2;
    if (kind <= 10)
        return scene == 1 && theme == 3;
    if (kind <= 13)
        return scene == 2;
    return false;
}

double seconds_between(base::Instant from, base::Instant to)
{
    // A clock that steps back counts as no time passed, so a refill cannot take tokens away.
    if (to < from)
        return 0;
    return std::chrono::duration<double>(to - from).count();
}

float background_factor(Background b)
{
    switch (b) {
    case Background::Play: return 1.0f;
    case Background::Duck: return 0.25f;
    case Background::Mute: return 0.0f;
    }
    return 1.0f;
}

}

// The producer is claimed from m_ring, so m_ring must stay declared before m_producer in the
// class.
Engine::Engine(Levels const& levels, base::Clock const* clock, std::shared_ptr<WakeChannel> wake)
    : m_clock(clock)
    , m_wake(std::move(wake))
    , m_levels(levels)
    , m_shared(std::make_shared<SharedParams>())
    , m_ring(CommandRing::create())
    , m_producer(*m_ring->claim_producer())
{
}

base::Instant Engine::now_instant() const { return m_clock ? m_clock->now() : base::clock().now(); }

void Engine::start(Levels const& levels)
{
    m_levels = levels;
    apply_levels();
}

void Engine::wake()
{
    // A running stream takes commands from the ring by itself. m_wake is null when no sound thread
    // was started.
    if (!m_shared->running.load() && m_wake)
        m_wake->send();
}

void Engine::push_and_wake(std::uint64_t word)
{
    if (m_producer.push(word))
        wake();
}

void Engine::apply_levels()
{
    SharedParams& s = *m_shared;
    Levels const& l = m_levels;
    // NaN would slip through a clamp; treat it as silence.
    auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    s.master.store(unit(l.master));
    s.music.store(l.music_on ? unit(l.music) : 0.0f);
    s.sfx.store(l.sfx_on ? unit(l.sfx) : 0.0f);
    s.mute.store(l.mute);
    // The background setting counts only while the window is inactive.
    float background = m_window_active ? 1.0f : background_factor(l.background);
    s.background.store(background);
    if (l.master > 0 && !l.mute && background > 0)
        wake();
}

void Engine::play_cue(Cue cue)
{
    Levels const& l = m_levels;
    // Written as !(x > 0) so that NaN counts as off. Refusals up to the scene check cost no tokens
    // and leave the slot times alone.
    if (l.mute || !l.sfx_on || !(l.master > 0) || !(l.sfx > 0))
        return;
    if (!m_window_active && l.background == Background::Mute)
        return;
    std::uint8_t kind = cue_kind(cue);
    if (!scene_allows(kind, m_shared->scene.load(), m_shared->theme.load()))
        return;

    base::Instant now = now_instant();
    // Refills 8 tokens a second up to 5: from 2 tokens, a quarter second gives 4 and a full second
    // gives 5. The time moves on even if the cue is refused below, since its tokens are already
    // added.
    if (m_bucket_refill)
        m_tokens = std::min(5.0f, m_tokens + static_cast<float>(8 * seconds_between(*m_bucket_refill, now)));
    m_bucket_refill = now;

    Limit limit = limit_of(cue);
    auto& last = m_limiter[limit.key];
    // A refused cue does not move the slot's time: with a 0.06 s interval, cues at 0, 0.05 and
    // 0.10 s play, drop and play.
    if (last && seconds_between(*last, now) < limit.interval)
        return;
    // Both limits must pass before either is charged. Cues of cost 0 pass even with an empty
    // bucket.
    if (limit.cost > m_tokens)
        return;
    m_tokens -= limit.cost;
    last = now;
    push_and_wake(cue);
}

void Engine::set_music_theme(std::uint8_t theme)
{
    std::uint8_t old = m_shared->theme.exchange(theme);
    // The theme is stored in any scene, but a refresh is queued only for a change during scene 1.
    if (old != theme && m_shared->scene.load() == 1)
        push_and_wake(COMMAND_MUSIC_REFRESH);
}

void Engine::set_sound_scene(std::uint8_t scene)
{
    std::uint8_t old = m_shared->scene.exchange(scene);
    // Going to scene 0 stores the value without queueing a command.
    if (scene != 0 && scene != old)
        push_and_wake(COMMAND_MUSIC_REFRESH);
}

void Engine::set_window_active(bool active)
{
    if (active == m_window_active)
        return;
    m_window_active = active;
    apply_levels();
}

void Engine::set_spray_level(float level)
{
    m_shared->spray.store(std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f);
    // Rises even when the level repeats, so a reader can tell two equal reports apart.
    m_shared->spray_counter.fetch_add(1);
}

void Engine::set_levels(Levels const& levels)
{
    m_levels = levels;
    apply_levels();
}

void Engine::play_music_preview(std::uint8_t track) { push_and_wake(music_preview_command(track)); }

void Engine::play_effects_preview() { push_and_wake(COMMAND_EFFECTS_PREVIEW); }

void Engine::set_activity_level(float level)
{
    if (!std::isfinite(level)) {
        m_shared->activity.store(0);
        return;
    }
    float stored = std::clamp(level, 0.0f, 1.0f);
    m_shared->activity.store(stored);
    // Low levels are stored but queue no refresh.
    if (stored < 0.3f)
        return;
    base::Instant now = now_instant();
    // At most one refresh per half second: calls at 0, 0.3 and 0.5 s push, skip and push.
    if (m_activity_refresh && seconds_between(*m_activity_refresh, now) < 0.5)
        return;
    m_activity_refresh = now;
    push_and_wake(COMMAND_MUSIC_REFRESH);
}

// The process-wide engine ---------------------------------------------------------

namespace {

struct Global {
    std::mutex mutex;
    std::optional<Engine> engine;
    // A call that failed half-way leaves the engine in an unknown state; from
    // then on every call does nothing.
    bool poisoned { false };
    std::shared_ptr<WakeChannel> wake;
    std::thread thread;

    // The sound thread ends before the statics it uses (the ALSA host, made
    // before this) are destroyed at exit.
    ~Global()
    {
        // The thread's loop ends only on a disconnect, so joining first would wait forever.
        if (wake)
            wake->disconnect();
        if (thread.joinable())
            thread.join();
    }
};

Global& global()
{
    // The host first, so that it outlives the engine and its thread.
    (void)output::alsa_host();
    static Global g;
    return g;
}

template<typename F>
void with_engine(F&& f)
{
    Global& g = global();
    // Held while f runs, so the engine needs no lock of its own and the ring's producer has one
    // user at a time.
    std::lock_guard lock(g.mutex);
    if (g.poisoned || !g.engine)
        return;
    try {
        f(*g.engine);
    } catch (...) {
        g.poisoned = true;
    }
}

}

void start_engine(Levels const& levels)
{
    Global& g = global();
    std::lock_guard lock(g.mutex);
    if (g.poisoned)
        return;
    try {
        // A repeated start only applies the new levels; engine and thread stay as they are.
        if (g.engine) {
            g.engine->start(levels);
            return;
        }
        g.engine.emplace(levels, nullptr, nullptr);
        auto wake = std::make_shared<WakeChannel>();
        auto shared = g.engine->shared();
        auto ring = g.engine->ring();
        try {
            // The thread owns shares of the channel, parameters and ring, so it never touches the
            // engine or its mutex.
            g.thread = std::thread([wake, shared, ring] {
                // Linux takes at most 15 characters for a thread name; this has 12.
                pthread_setname_np(pthread_self(), "quorbs-sound");
                sound_thread_main(*wake, shared, ring, output::alsa_host());
            });
            g.wake = wake;
            g.engine->set_wake(wake);
        } catch (std::system_error const&) {
            // No thread: cues are still limited and levels stored, but nothing sounds.
        }
        // Comes after set_wake, so that applying the levels can already send the first wake.
        g.engine->start(levels);
    } catch (...) {
        g.poisoned = true;
    }
}

void play_cue(Cue cue) { with_engine([&](Engine& e) { e.play_cue(cue); }); }
void set_music_theme(std::uint8_t theme) { with_engine([&](Engine& e) { e.set_music_theme(theme); }); }
void set_sound_scene(std::uint8_t scene) { with_engine([&](Engine& e) { e.set_sound_scene(scene); }); }
void set_window_active(bool active) { with_engine([&](Engine& e) { e.set_window_active(active); }); }
void set_spray_level(float level) { with_engine([&](Engine& e) { e.set_spray_level(level); }); }
void set_levels(Levels const& levels) { with_engine([&](Engine& e) { e.set_levels(levels); }); }
void play_music_preview(std::uint8_t track) { with_engine([&](Engine& e) { e.play_music_preview(track); }); }
void play_effects_preview() { with_engine([](Engine& e) { e.play_effects_preview(); }); }
void set_activity_level(float level) { with_engine([&](Engine& e) { e.set_activity_level(level); }); }

std::optional<Snapshot> snapshot()
{
    // Stays empty if with_engine does not run the function. The values below follow the field
    // order of Snapshot.
    std::optional<Snapshot> out;
    with_engine([&](Engine& e) {
        SharedParams const& s = *e.shared();
        out = Snapshot { e.levels(), e.window_active(), s.scene.load(), s.theme.load(), s.activity.load(),
            s.spray.load(), s.master.load(), s.music.load(), s.sfx.load(), s.background.load(), s.mute.load(),
            e.ring()->pending() };
    });
    return out;
}

}
