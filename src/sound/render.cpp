/*
 * Works in blocks of up to 32 frames: block() takes the decisions and sets targets, then render()
 * computes the samples that follow them. Within a block, commands are drained first, then the
 * shared parameters are read, then the director picks the song, since later steps use what earlier
 * ones have set. Time is a running sample count, and both decks sit on one grid of steps measured
 * from a common epoch, which lets a cross-fade begin on a bar line. Idle time, activity and
 * previews decide which song and layers are heard.
 */
#include "sound/render.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {

constexpr std::uint32_t BLOCK = 32;
// Bounds the work of one block; words beyond it stay in the ring for the next block.
constexpr int DRAIN_LIMIT = 64;

// What the effects preview plays, one word every 0.55 s.
constexpr std::array<std::uint64_t, 32> PREVIEW_WORDS = [] {
    // The entries below must add up to the array size: 17 voices, 2 single cues, 6 kinds, 3
    // judgements and 4 kinds make 32. One more would not compile, one fewer would leave a zero
    // word at the end.
    std::array<std::uint64_t, 32> words {};
    std::size_t i = 0;
    for (std::uint8_t voice = 0; voice <= 16; ++voice)
        words[i++] = tool_cue(0, voice, 1);
    words[i++] = tool_cue(0, 1, 3);
    words[i++] = tool_cue(0, 0, 8);
    for (std::uint8_t kind = 1; kind <= 6; ++kind)
        words[i++] = plain_cue(kind);
    for (std::uint8_t j = 0; j <= 2; ++j)
        words[i++] = judgement_cue(j);
    for (std::uint8_t kind = 8; kind <= 11; ++kind)
        words[i++] = plain_cue(kind);
    return words;
}();

float soft_limit(float y)
{
    // Up to 0.8 the sample passes unchanged; above that tanh bends it towards 1 without a jump in
    // level or slope. An input of 1.0 gives 0.8 + 0.2 * tanh(1), about 0.95.
    float a = std::fabs(y);
    if (a <= 0.8f)
        return y;
    return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), y);
}

// On above `on`, and stays on down to `hold`.
float layer_target(float activity, float previous, float on, float hold)
{
    // The gap between the two thresholds stops a layer from flickering: with 0.50 and 0.42, an
    // activity of 0.45 keeps a playing layer on but does not bring in a silent one.
    return (activity >= on || (previous > 0.5f && activity >= hold)) ? 1.0f : 0.0f;
}

}

// A step lasts a 512th of a minute: 5625 samples at 48 kHz, so a bar of 16 steps takes 90000
// samples or 1.875 s.
RenderState::RenderState(float sr, unsigned channels, std::shared_ptr<SharedParams> shared, CommandRing::Consumer consumer)
    : m_sr(sr)
    , m_channels(channels)
    , m_shared(std::move(shared))
    , m_consumer(std::move(consumer))
    , m_step_length(static_cast<double>(sr) * 60.0 / 512.0)
    , m_decks { deck::Deck(sr), deck::Deck(sr) }
    , m_level_smooth(decay_factor(0.08f, sr))
    , m_voices(sr)
    , m_delay(sr)
    , m_reverb(sr)
{
}

std::uint64_t RenderState::grid_sample(double steps) const
{
    // Multiplying from the epoch keeps the error below one sample, where adding up rounded steps
    // would drift. At 44.1 kHz a step is 5167.96875 samples, so step 2 falls at epoch + 10335.
    return m_epoch + static_cast<std::uint64_t>(steps * m_step_length);
}

sfx::Grid RenderState::grid() const { return { m_current >= 0, m_epoch, m_step_length }; }

void RenderState::drain()
{
    std::uint64_t now = m_clock;
    for (int i = 0; i < DRAIN_LIMIT; ++i) {
        auto word = m_consumer.pop();
        if (!word)
            break;
        std::uint8_t kind = cue_kind(*word);
        // Kinds up to 13 are cues for the voices; the larger ones handled below are commands to
        // the renderer, and a kind matching neither is dropped.
        if (kind <= 13) {
            m_idle = 0;
            m_voices.enqueue(*word, now, grid());
        } else if (kind == COMMAND_MUSIC_REFRESH) {
            m_idle = 0;
        } else if (kind == COMMAND_MUSIC_PREVIEW) {
            auto track = static_cast<std::uint8_t>((*word >> 8) & 0xff);
            // A track without a song would select nothing that can play.
            if (!deck::song(track))
                continue;
            m_idle = 0;
            m_preview_track = track;
            if (m_current >= 0 && m_decks[m_current].song() && m_decks[m_current].song()->track == track) {
                // The song is already playing, so the preview ends 128 steps, or 15 s, after the
                // beginning of the current step.
                auto k = static_cast<std::uint64_t>(static_cast<double>(now - m_epoch) / m_step_length);
                m_preview_end = grid_sample(static_cast<double>(k + 128));
            } else {
                // The end is unknown until the song starts; direct() fills it in when it starts
                // the deck.
                m_preview_end = deck::NEVER;
            }
        } else if (kind == COMMAND_EFFECTS_PREVIEW) {
            m_effects_preview = true;
            m_effects_index = 0;
            m_effects_due = now;
        }
    }
}

void RenderState::read_shared(std::uint32_t n)
{
    SharedParams& s = *m_shared;
    std::uint64_t now = m_clock;
    std::uint8_t scene = s.scene.load(std::memory_order_relaxed);
    std::uint8_t theme = s.theme.load(std::memory_order_relaxed);
    std::uint8_t mode = scene == 1 ? 1 : scene == 2 ? 2 : 0;
    // Leaving mode 0 counts as activity, so idle time gathered there does not keep the music
    // thinned out or silent.
    if (m_prev_mode == 0 && mode != 0)
        m_idle = 0;
    m_prev_mode = mode;

    m_master_target = s.mute.load(std::memory_order_relaxed)
        ? 0.0f
        : s.master.load(std::memory_order_relaxed) * s.background.load(std::memory_order_relaxed);
    bool previewing = m_preview_track != NO_TRACK && now < m_preview_end;
    auto idle_quiet = static_cast<std::uint64_t>(45.0 * m_sr);
    float music = s.music.load(std::memory_order_relaxed);
    // After 45 s without activity the music drops to 40 % of its level, except during a preview.
    m_music_target = (!previewing && m_idle >= idle_quiet) ? music * 0.4f : music;
    m_sfx_target = s.sfx.load(std::memory_order_relaxed);

    std::uint32_t counter = s.spray_counter.load(std::memory_order_relaxed);
    // A changing counter shows that the spray value is still being fed. Once it stands still for
    // 0.25 s the target falls to zero, so a stale value cannot sound forever.
    if (counter != m_spray_seen) {
        m_spray_seen = counter;
        m_spray_changed = now;
    }
    bool fed = now - m_spray_changed < static_cast<std::uint64_t>(0.25 * m_sr);
    m_spray_target = (scene == 1 && theme % 5 == 0 && fed) ? s.spray.load(std::memory_order_relaxed) : 0.0f;

    // Idle time is counted in samples and sticks at the maximum, since wrapping round to zero
    // would look like fresh activity.
    m_idle = m_idle > deck::NEVER - n ? deck::NEVER : m_idle + n;

    float target = previewing ? 1.0f : s.activity.load(std::memory_order_relaxed);
    // Activity rises quickly and falls slowly: after 12 s with a target of 0, a level of 1 is
    // still about 0.37. Deriving the factor from n makes the pace independent of the block length.
    float tau = target > m_activity ? 0.5f : 12.0f;
    float a = std::exp(-(static_cast<float>(n) / m_sr) / tau);
    m_activity += (1 - a) * (target - m_activity);
}

void RenderState::direct(bool previewing)
{
    std::uint64_t now = m_clock;
    std::uint8_t scene = m_shared->scene.load(std::memory_order_relaxed);
    std::uint8_t theme = m_shared->theme.load(std::memory_order_relaxed);

    // No new choice is made while a transition runs or waits for its start, so the two decks are
    // never claimed by two changes at once. When it ends, the old deck is released and the choice
    // below follows in the same block.
    if (m_transition.kind != Transition::None) {
        if (now < m_transition.start + m_transition.duration)
            return;
        if (m_transition.kind == Transition::FadeOut) {
            m_decks[m_transition.from].stop();
            m_current = -1;
        } else if (m_transition.kind == Transition::Cross) {
            m_decks[m_transition.from].stop();
            m_current = m_transition.to;
        }
        m_transition = {};
    }

    // A preview outranks everything, then 240 s of idling asks for silence, and only then does the
    // scene decide.
    std::uint8_t wanted = NO_TRACK;
    if (previewing)
        wanted = m_preview_track;
    else if (m_idle >= static_cast<std::uint64_t>(240.0 * m_sr))
        wanted = NO_TRACK;
    else if (scene == 2)
        wanted = 4;
    else if (scene == 1)
        wanted = theme % 5;

    if (m_current < 0) {
        if (wanted == NO_TRACK)
            return;
        // Nothing is playing, so the grid can be laid anew with its step 0 at this block. Clearing
        // the last bar makes block() set the layer gates at once.
        m_epoch = now;
        m_step_length = static_cast<double>(m_sr) * 60.0 / 512.0;
        m_decks[0].start(wanted, 0, m_epoch, m_step_length);
        m_current = 0;
        m_last_bar = deck::NEVER;
        m_transition = { Transition::FadeIn, 0, 0, now, static_cast<std::uint64_t>(0.8f * m_sr), 0 };
        if (m_preview_track == wanted)
            m_preview_end = grid_sample(128);
        return;
    }
    int d = m_current;
    if (wanted == NO_TRACK) {
        // The deck goes on playing through the fade and stays the current one; direct() stops it
        // once the 1.5 s have passed.
        m_transition = { Transition::FadeOut, d, d, now, static_cast<std::uint64_t>(1.5f * m_sr), 0 };
        return;
    }
    deck::Song const* playing = m_decks[d].song();
    if (playing && playing->track == wanted)
        return;
    // The new song starts on the next bar line of the shared grid.
    std::uint64_t k = now < m_epoch ? 0 : static_cast<std::uint64_t>(static_cast<double>(now - m_epoch) / m_step_length);
    // A block that begins exactly on a bar line can use it; otherwise the next one is taken. Step
    // 37 gives 37 / 16 * 16 + 16 = 48, and step 32 gives 32 on its first sample but 48 later on.
    std::uint64_t b = (k % 16 == 0 && now == grid_sample(static_cast<double>(k))) ? k : k / 16 * 16 + 16;
    m_decks[1 - d].start(wanted, b, m_epoch, m_step_length);
    std::uint64_t start = grid_sample(static_cast<double>(b));
    auto duration = static_cast<std::uint64_t>(32 * m_step_length);
    // The fade spans 32 steps, two bars or 3.75 s, with its midpoint one bar in. Until it
    // completes, the outgoing deck remains the current one.
    m_transition = { Transition::Cross, d, 1 - d, start, duration, start + duration / 2 };
    if (m_preview_track == wanted)
        m_preview_end = grid_sample(static_cast<double>(b + 128));
}

void RenderState::block(std::uint32_t n)
{
    std::uint64_t now = m_clock;
    float duration = static_cast<float>(n) / m_sr;
    drain();
    read_shared(n);
    bool previewing = m_preview_track != NO_TRACK && now < m_preview_end;
    direct(previewing);

    if (m_current >= 0) {
        std::uint64_t bar = static_cast<std::uint64_t>(static_cast<double>(now - m_epoch) / m_step_length) >> 4;
        // Layers are chosen only when the bar changes, so they enter and leave on the beat grid
        // and not in the middle of a phrase.
        if (bar != m_last_bar) {
            bool first = m_last_bar == deck::NEVER;
            m_last_bar = bar;
            bool gated = !previewing && m_idle >= static_cast<std::uint64_t>(45.0 * m_sr);
            auto& t = m_gate_targets;
            // After 45 idle seconds only bass and pad remain. The arp, lead and counter pass their
            // own last target back in, which gives layer_target() its memory.
            t[deck::Drums] = gated ? 0.0f : 1.0f;
            t[deck::Bass] = 1;
            t[deck::Pad] = 1;
            t[deck::Arp] = gated ? 0.0f : layer_target(m_activity, t[deck::Arp], 0.30f, 0.22f);
            t[deck::Lead] = gated ? 0.0f : layer_target(m_activity, t[deck::Lead], 0.50f, 0.42f);
            t[deck::Counter] = gated ? 0.0f : layer_target(m_activity, t[deck::Counter], 0.85f, 0.77f);
            // A song starting from silence takes its layers at once; the fade-in already softens
            // the entry.
            if (first)
                m_gates = t;
        }
    }
    // Limits the change to 2 per second, so a gate needs 0.5 s from closed to open: 750 blocks of
    // 32 frames at 48 kHz.
    float ramp = 2 * duration;
    for (int i = 0; i < deck::LAYERS; ++i)
        m_gates[i] += std::clamp(m_gate_targets[i] - m_gates[i], -ramp, ramp);

    // Each deck gets two gains. Drums, bass and counter follow the hard one, which switches at the
    // midpoint of a cross-fade so that the two songs' parts do not overlap; pad, arp and lead
    // follow the smooth one.
    float hard[2] = { 0, 0 };
    float smooth[2] = { 0, 0 };
    Transition const& tr = m_transition;
    auto progress = [&] {
        // A cross-fade is set up ahead of its bar line, so progress must hold at 0 until the
        // start; an unsigned subtraction would wrap there.
        float since = now > tr.start ? static_cast<float>(now - tr.start) : 0.0f;
        return std::min(1.0f, since / static_cast<float>(std::max<std::uint64_t>(tr.duration, 1)));
    };
    switch (tr.kind) {
    case Transition::None:
        if (m_current >= 0)
            hard[m_current] = smooth[m_current] = 1;
        break;
    case Transition::FadeIn:
        hard[tr.from] = smooth[tr.from] = progress();
        break;
    case Transition::FadeOut:
        hard[tr.from] = smooth[tr.from] = 1 - progress();
        break;
    case Transition::Cross: {
        float q = progress();
        bool past = now >= tr.midpoint;
        hard[tr.from] = past ? 0.0f : 1.0f;
        hard[tr.to] = past ? 1.0f : 0.0f;
        // Cosine and sine keep the summed power constant: halfway through, both gains are about
        // 0.71 and their squares add up to 1.
        smooth[tr.from] = std::cos(q * PI / 2);
        smooth[tr.to] = std::sin(q * PI / 2);
        break;
    }
    }
    for (int d = 0; d < 2; ++d) {
        deck::Deck& dk = m_decks[d];
        dk.set_target(deck::Drums, m_gates[deck::Drums] * hard[d]);
        dk.set_target(deck::Bass, m_gates[deck::Bass] * hard[d]);
        dk.set_target(deck::Pad, m_gates[deck::Pad] * smooth[d]);
        dk.set_target(deck::Arp, m_gates[deck::Arp] * smooth[d]);
        dk.set_target(deck::Lead, m_gates[deck::Lead] * smooth[d]);
        dk.set_target(deck::Counter, m_gates[deck::Counter] * hard[d]);
    }

    if (m_effects_preview && now >= m_effects_due) {
        // The end is noticed one interval after the last word, so the preview still counts as
        // running for 0.55 s while that cue sounds.
        if (m_effects_index >= static_cast<int>(PREVIEW_WORDS.size())) {
            m_effects_preview = false;
        } else {
            m_voices.enqueue(PREVIEW_WORDS[m_effects_index], now, grid(), true);
            m_idle = 0;
            ++m_effects_index;
            m_effects_due = now + static_cast<std::uint64_t>(0.55f * m_sr);
        }
    }

    for (deck::Deck& dk : m_decks) {
        if (dk.song())
            dk.block_update(n);
    }
    // Comes after drain() and the preview step, so words queued in this block are already with the
    // voices.
    m_voices.fire(now);
    m_voices.block_update(m_spray_target);

    // The peak was gathered by render() over the previous block. Silence is reported only after a
    // full second below the threshold with no voice busy, no effects preview and no music with a
    // level above zero, so a pause between notes does not count.
    if (m_peak < 0.0001f)
        m_silent_samples += n;
    else
        m_silent_samples = 0;
    m_peak = 0;
    bool music_heard = m_current >= 0 && m_music_target != 0 && m_master_target != 0;
    bool silent = !m_effects_preview && !music_heard && !m_voices.busy()
        && static_cast<float>(m_silent_samples) / m_sr >= 1.0f;
    m_shared->silent.store(silent, std::memory_order_relaxed);
}

void render(RenderState& st, float* buffer, std::size_t len, unsigned channels)
{
    unsigned ch = std::max(channels, 1u);
    std::size_t frames = len / ch;
    std::size_t frame = 0;
    while (frame < frames) {
        // The last block may be shorter than 32 frames, which is why block() takes its length and
        // scales its timing by it.
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(BLOCK, frames - frame));
        st.block(n);
        for (std::uint32_t i = 0; i < n; ++i, ++frame) {
            deck::DeckOut music;
            for (deck::Deck& dk : st.m_decks) {
                if (!dk.song())
                    continue;
                deck::DeckOut o = dk.sample(st.m_clock);
                music.delay_send += o.delay_send;
                music.reverb_send += o.reverb_send;
                music.left += o.left;
                music.right += o.right;
            }
            sfx::VoicesOut fx = st.m_voices.sample();
            // Each level closes in on its target by a fixed factor per sample, with a time
            // constant of 0.08 s, so that a moved slider or a mute makes no click. The levels
            // start at 0, so the first sound fades in as well.
            st.m_master = st.m_master_target + (st.m_master - st.m_master_target) * st.m_level_smooth;
            st.m_sfx = st.m_sfx_target + (st.m_sfx - st.m_sfx_target) * st.m_level_smooth;
            st.m_music = st.m_music_target + (st.m_music - st.m_music_target) * st.m_level_smooth;
            float m = st.m_master, s = st.m_sfx, mu = st.m_music * 0.55f;
            auto d = st.m_delay.process(music.delay_send * mu);
            // The user levels are applied before the delay and reverb, so tails already ringing
            // keep their loudness when a slider moves. The master is applied after them and fades
            // the tails too.
            auto r = st.m_reverb.process(0.25f * (0.85f * s * fx.send + mu * music.reverb_send));
            float left = m
                * (s * (0.85f * fx.left + 0.5f * (0.8f * fx.hiss + fx.synth)) + mu * music.left + 0.5f * d.left
                    + 0.35f * r.left);
            float right = m
                * (s * (0.85f * fx.right + 0.5f * (0.6f * fx.hiss + fx.synth)) + mu * music.right + 0.5f * d.right
                    + 0.35f * r.right);
            left = soft_limit(left);
            right = soft_limit(right);
            st.m_clock += 1;
            // Measured after the master level and the limiter, so muted output counts as silence
            // in block().
            st.m_peak = std::max({ st.m_peak, std::fabs(left), std::fabs(right) });
            float* out = buffer + frame * ch;
            if (ch == 1) {
                // Averaging keeps the mono sample within the range of the two limited channels.
                out[0] = (left + right) / 2;
            } else {
                out[0] = left;
                out[1] = right;
                for (unsigned c = 2; c < ch; ++c)
                    out[c] = 0;
            }
        }
    }
    for (std::size_t i = frames * ch; i < len; ++i)
        buffer[i] = 0;
}

}
