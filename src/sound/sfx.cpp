/*
 * Plays cues in three stages. A word is first decoded into a slot with a due time, then fire
 * starts the slots that are due at a block start, and finally block_update and sample turn the
 * running state into sound. Pitch, sweep and thump curves change once a block, while envelopes and
 * noise run on each sample. The two pattern players are shared by all recipes and fought over by
 * priority; sweep, thump and burst have one state each, so a new cue of that sort restarts it or,
 * for the burst, adds to it.
 */
#include "sound/sfx.h"

#include <algorithm>
#include <cmath>

namespace sound::sfx {

namespace {

using T = Table;
constexpr std::int8_t R = REST;

// The grid comes last here so that it can default to half a step, while the struct holds it before
// base and priority; the return line reorders them. Notes left out of a row become 0 and stay
// unplayed because count limits the index.
constexpr CueRecipe recipe(Wave wave, std::array<std::int8_t, 4> notes, std::uint8_t count, float step, float slide,
    float decay, float duration, float click, float noise, float gain, float pan, float send, float delay,
    std::uint8_t base, std::uint8_t priority, std::uint8_t grid = 1)
{
    return { wave, notes, count, step, slide, decay, duration, click, noise, gain, pan, send, delay, grid, base, priority };
}

// Tool voices, in the order the game view assigns them.
constexpr std::array<CueRecipe, 17> TOOLS { {
    recipe(Wave::pulse(0.125f), { 0, 5 }, 2, 0.035f, 0, 0.06f, 0.12f, 0.1f, 0, 0.5f, -0.15f, 0.15f, 0, 76, 2),
    recipe(Wave::pulse(0.25f), { 0, -3 }, 2, 0.03f, -6, 0.07f, 0.14f, 0.35f, 0.12f, 0.55f, 0.1f, 0.15f, 0, 84, 2),
    recipe(Wave::pulse(0.5f), { 0, 12, 7 }, 3, 0.04f, 0, 0.12f, 0.22f, 0.4f, 0.05f, 0.6f, 0, 0.25f, 0, 69, 2),
    recipe(Wave::pulse(0.5f), { 0 }, 1, 0, -24, 0.06f, 0.12f, 0.6f, 0, 0.65f, 0, 0.15f, 0, 52, 2),
    recipe(Wave::noise(true), { 0 }, 1, 0, 30, 0.05f, 0.09f, 0, 0, 0.3f, 0.15f, 0.15f, 0, 81, 2),
    recipe(Wave::pulse(0.25f), { 0, 2, 5, 7 }, 4, 0.022f, 0, 0.08f, 0.14f, 0, 0, 0.45f, -0.2f, 0.15f, 0, 74, 2),
    recipe(Wave::from_table(T::FallingRamp), { 0, 12, 19 }, 3, 0.05f, 2, 0.16f, 0.3f, 0.3f, 0, 0.55f, 0, 0.3f, 0, 57, 2),
    recipe(Wave::pulse(0.5f), { 0, -3 }, 2, 0.05f, -4, 0.1f, 0.2f, 0, 0.25f, 0.5f, 0, 0.15f, 0, 72, 2),
    recipe(Wave::pulse(0.5f), { 0, R, 0 }, 3, 0.045f, 0, 0.05f, 0.2f, 0, 0, 0.45f, 0, 0.4f, 0, 76, 2),
    recipe(Wave::pulse(0.125f), { 0, 5 }, 2, 0.03f, 0, 0.05f, 0.1f, 0.2f, 0, 0.45f, 0, 0.15f, 0, 79, 2),
    recipe(Wave::from_table(T::Rough), { 0, 7, 12 }, 3, 0.045f, 0, 0.18f, 0.32f, 0.55f, 0.08f, 0.6f, 0, 0.35f, 0, 57, 2),
    recipe(Wave::pulse(0.25f), { 0, 5, 9 }, 3, 0.04f, 0, 0.1f, 0.2f, 0, 0, 0.45f, 0, 0.3f, 0, 79, 2),
    recipe(Wave::pulse(0.125f), { 0, R, 5 }, 3, 0.04f, 4, 0.07f, 0.16f, 0, 0, 0.5f, 0.25f, 0.15f, 0, 74, 2),
    recipe(Wave::from_table(T::SoftSine), { 0 }, 1, 0, -3, 0.16f, 0.3f, 0, 0, 0.35f, 0, 0.45f, 0, 88, 2),
    recipe(Wave::from_table(T::FallingRamp), { 0, 7 }, 2, 0.05f, -6, 0.08f, 0.16f, 0.4f, 0, 0.6f, 0, 0.15f, 0, 57, 2),
    recipe(Wave::pulse(0.25f), { 0, 7, 0, 7 }, 4, 0.015f, 0, 0.06f, 0.11f, 0, 0.1f, 0.4f, 0, 0.15f, 0, 81, 2),
    recipe(Wave::pulse(0.5f), { 0 }, 1, 0, 0, 0.05f, 0.08f, 0, 0, 0.35f, 0, 0.15f, 0, 69, 2),
} };

constexpr CueRecipe K1 = recipe(Wave::from_table(T::SoftSine), { 0, 3, 5 }, 3, 0.03f, 0, 0.06f, 0.14f, 0, 0, 0.18f, 0, 0.5f, 0, 88, 0);
// The delay is added after the grid rounding, so this phrase starts 0.17 s behind the half step it
// was aligned to.
constexpr CueRecipe K5 = recipe(Wave::from_table(T::Rough), { 0, 5 }, 2, 0.03f, 0, 0.05f, 0.12f, 0.2f, 0, 0.35f, 0, 0.15f, 0.17f, 88, 1);
constexpr CueRecipe K6 = recipe(Wave::pulse(0.5f), { 0, 3, 7, 12 }, 4, 0.09f, 0, 0.3f, 0.6f, 0, 0, 0.55f, 0, 0.35f, 0, 69, 3, 2);
constexpr CueRecipe K7A = recipe(Wave::pulse(0.25f), { 0, 3, 7, 12 }, 4, 0.03f, 0, 0.12f, 0.3f, 0, 0, 0.45f, 0, 0.35f, 0.06f, 81, 2);
constexpr CueRecipe K7B = recipe(Wave::pulse(0.25f), { 0, 7 }, 2, 0.035f, 0, 0.09f, 0.2f, 0, 0, 0.4f, 0, 0.15f, 0.06f, 81, 2);
constexpr CueRecipe K7C = recipe(Wave::pulse(0.25f), { 0 }, 1, 0, 0, 0.07f, 0.12f, 0, 0, 0.3f, 0, 0.15f, 0.06f, 76, 1);
constexpr CueRecipe K8 = recipe(Wave::pulse(0.5f), { 0 }, 1, 0, -28, 0.25f, 0.4f, 0, 0.05f, 0.45f, 0, 0.15f, 0, 69, 3, 0);
constexpr CueRecipe K11 = recipe(Wave::pulse(0.25f), { 0, 7, 12 }, 3, 0.05f, 8, 0.15f, 0.3f, 0, 0.08f, 0.45f, 0, 0.3f, 0, 69, 2);
constexpr CueRecipe K12 = recipe(Wave::from_table(T::SoftSine), { 0, -7 }, 2, 0.09f, 0, 0.2f, 0.4f, 0, 0, 0.4f, 0, 0.4f, 0, 76, 2);
constexpr CueRecipe K13 = recipe(Wave::pulse(0.125f), { 0, -2, -3 }, 3, 0.12f, 0, 0.25f, 0.5f, 0, 0, 0.4f, 0, 0.4f, 0, 67, 2);

}

CueRecipe const* tool_recipe(std::uint8_t voice) { return voice < TOOLS.size() ? &TOOLS[voice] : nullptr; }

// The judgement matters for kind 7 alone, where 2 and above share the last recipe. Kinds that
// enqueue builds without a recipe give null here.
CueRecipe const* kind_recipe(std::uint8_t kind, std::uint8_t judgement)
{
    switch (kind) {
    case 1: return &K1;
    case 5: return &K5;
    case 6: return &K6;
    case 7: return judgement == 0 ? &K7A : judgement == 1 ? &K7B : &K7C;
    case 8: return &K8;
    case 11: return &K11;
    case 12: return &K12;
    case 13: return &K13;
    default: return nullptr;
    }
}

Voices::Voices(float sr)
    : m_sr(sr)
    , m_hiss_smooth(decay_factor(0.12f, sr))
    , m_burst_decay(decay_factor(0.003f, sr))
{
    m_hiss_filter.set(5200, 0.833333f, sr);
    m_burst_lp.c = one_pole_coefficient(2500, sr);
    m_sweep_filter.set(2000, 0.666667f, sr);
}

// The slot is built as a local first, so a word with an unknown kind or voice returns false and
// leaves the waiting cues untouched.
bool Voices::enqueue(std::uint64_t word, std::uint64_t now, Grid const& grid, bool direct)
{
    auto kind = static_cast<std::uint8_t>(word & 0xff);
    auto data = static_cast<std::uint8_t>((word >> 8) & 0xff);
    CueSlot slot;
    slot.repeats = 1;
    slot.due = now;
    switch (kind) {
    case 0: {
        slot.recipe = tool_recipe(static_cast<std::uint8_t>((word >> 16) & 0xff));
        if (!slot.recipe)
            return false;
        slot.kind = CueSlot::Recipe;
        unsigned i = data;
        // Source 0 stays in the centre at full gain. The others are quieter and alternate sides in
        // pairs: 1 and 2 sit at -0.2 and +0.2, 3 and 4 at 0.3, 5 and 6 at 0.4, and 7 starts over
        // at -0.2.
        if (i > 0) {
            slot.gain = 0.8f;
            slot.pan = 0.2f + 0.1f * static_cast<float>(((i - 1) >> 1) % 3);
            if (i & 1)
                slot.pan = -slot.pan;
        }
        auto count = static_cast<std::uint32_t>(word >> 32);
        // Counts 0 and 1 play once, 2 and 3 play that many times half a step apart, and from 4 on
        // it is a fixed roll of six, a quarter step apart.
        if (count == 2 || count == 3) {
            slot.repeats = count;
            slot.interval = static_cast<std::uint64_t>(grid.step_length * 0.5);
        } else if (count >= 4) {
            slot.repeats = 6;
            slot.interval = static_cast<std::uint64_t>(grid.step_length * 0.25);
        }
        break;
    }
    case 2:
        slot.kind = CueSlot::SprayBurst;
        slot.params[0] = 0.25f;
        break;
    case 3:
        slot.kind = CueSlot::NoiseSweep;
        // Duration in seconds, then start, middle and end frequency in Hz, then gain: fire unpacks
        // them by position.
        slot.params = { 0.16f, 2000, 6000, 4000, 0.25f };
        break;
    case 4:
        slot.kind = CueSlot::NoiseSweep;
        slot.params = { 0.08f, 3000, 8000, 5000, 0.22f };
        break;
    case 9:
        slot.kind = CueSlot::NoiseSweep;
        slot.params = { 0.35f, 800, 4500, 1200, 0.22f };
        break;
    case 10:
        slot.kind = CueSlot::Thump;
        slot.params = { 70, 45, 0.12f, 0.5f, 0 };
        break;
    default:
        slot.recipe = kind_recipe(kind, data);
        if (!slot.recipe)
            return false;
        slot.kind = CueSlot::Recipe;
        break;
    }

    // Sweeps, thumps and bursts skip this block and stay due at once, so they neither wait for the
    // grid nor carry a delay.
    if (slot.kind == CueSlot::Recipe && !direct) {
        if (grid.music_playing && slot.recipe->grid != 0) {
            double g = grid.step_length * (slot.recipe->grid == 1 ? 0.5 : 4.0);
            double since = now > grid.epoch ? static_cast<double>(now - grid.epoch) : 0.0;
            // Rounds up to the next grid line counted from the epoch. With a step of 6000 samples
            // and grid 1 the spacing is 3000, so a cue 7000 samples after the epoch is due at
            // 9000; one exactly on a line does not wait, and one before the epoch waits for the
            // epoch.
            slot.due = grid.epoch + static_cast<std::uint64_t>(std::ceil(since / g) * g);
        }
        slot.due += static_cast<std::uint64_t>(slot.recipe->delay * m_sr);
    }

    for (CueSlot& s : m_slots) {
        if (s.kind == CueSlot::Free) {
            s = slot;
            return true;
        }
    }
    return false;
}

// Finds the current note from the time since the phrase began. With a step of 0.05 s and three
// notes, 0.12 s gives index 2, and later times hold that last note. The slide also counts from the
// start of the phrase, so it carries on across note changes.
void Voices::player_block(PatternPlayer& p)
{
    CueRecipe const& r = *p.recipe;
    std::size_t index = 0;
    // One-note recipes have a step of 0, which must not be divided by.
    if (r.step > 0)
        index = std::min<std::size_t>(r.note_count - 1, static_cast<std::size_t>(p.time / r.step));
    std::int8_t offset = r.notes[index];
    if (offset == REST) {
        p.rest = true;
        return;
    }
    p.rest = false;
    float midi = std::clamp(static_cast<float>(r.base) + offset + r.slide * p.time, 12.0f, 132.0f);
    p.freq = note_freq(midi, m_sr);
}

// Takes an idle player if there is one. Otherwise a cue may cut off a phrase of equal or lower
// priority, and if both qualify the quieter one goes, the first on a tie. When both players
// outrank the cue it is not heard, though fire still counts the repeat as played.
void Voices::start_player(CueSlot const& slot)
{
    CueRecipe const* r = slot.recipe;
    PatternPlayer* chosen = nullptr;
    if (!m_players[0].recipe) {
        chosen = &m_players[0];
    } else if (!m_players[1].recipe) {
        chosen = &m_players[1];
    } else {
        bool c0 = m_players[0].recipe->priority <= r->priority;
        bool c1 = m_players[1].recipe->priority <= r->priority;
        if (c0 && c1) {
            float l0 = m_players[0].env * m_players[0].gain;
            float l1 = m_players[1].env * m_players[1].gain;
            chosen = l1 < l0 ? &m_players[1] : &m_players[0];
        } else if (c0) {
            chosen = &m_players[0];
        } else if (c1) {
            chosen = &m_players[1];
        } else {
            return;
        }
    }
    PatternPlayer& p = *chosen;
    p.recipe = r;
    float pan = std::clamp(slot.pan + r->pan, -1.0f, 1.0f);
    // Equal-power panning: -1 gives the left side alone, 0 gives about 0.707 on both, and the
    // squares of the two gains add up to 1 at each position.
    float angle = (pan + 1) * PI / 4;
    p.left = std::cos(angle);
    p.right = std::sin(angle);
    p.count = 0;
    p.time = 0;
    p.env = 1;
    p.env_decay = decay_factor(r->decay, m_sr);
    p.click = r->click;
    p.click_decay = decay_factor(0.004f, m_sr);
    p.gain = slot.gain;
    p.phase = 0;
    // Sets pitch and rest straight away, so the first samples do not run with the values of the
    // phrase that used this player before.
    player_block(p);
}

// Starts each slot whose due time has been reached, at most one repeat per slot and call. A cue
// due inside a block therefore waits for the next block start.
void Voices::fire(std::uint64_t block_start)
{
    for (CueSlot& s : m_slots) {
        if (s.kind == CueSlot::Free || s.due > block_start)
            continue;
        switch (s.kind) {
        case CueSlot::Recipe:
            start_player(s);
            break;
        case CueSlot::SprayBurst:
            // Bursts add up instead of restarting, and the cap keeps a quick series from growing
            // louder without limit: two at 0.25 already reach it.
            m_burst_energy = std::min(0.5f, m_burst_energy + s.params[0] * s.gain);
            break;
        case CueSlot::NoiseSweep:
            m_sweep_on = true;
            m_sweep_duration = s.params[0];
            m_sweep_f1 = s.params[1];
            m_sweep_f2 = s.params[2];
            m_sweep_f3 = s.params[3];
            m_sweep_gain = s.params[4] * s.gain;
            m_sweep_time = 0;
            break;
        case CueSlot::Thump:
            m_thump_on = true;
            m_thump_start = s.params[0];
            m_thump_end = s.params[1];
            m_thump_duration = s.params[2];
            m_thump_gain = s.params[3] * s.gain;
            m_thump_time = 0;
            m_thump_phase = 0;
            break;
        }
        if (--s.repeats == 0) {
            s.kind = CueSlot::Free;
        } else {
            // The next time is counted from the planned one, not from this block, so rounding to
            // blocks does not add up over a roll. Six repeats fade from 1 to about 0.29 of the
            // first gain.
            s.due += s.interval;
            s.gain *= 0.78f;
        }
    }
}

// Must run once per 32 samples, because the sweep and thump clocks advance by that much on each
// call, while the pattern players count their own samples.
void Voices::block_update(float spray_target)
{
    m_spray_target = spray_target;
    for (PatternPlayer& p : m_players) {
        if (p.recipe)
            player_block(p);
    }
    if (m_sweep_on) {
        m_sweep_time += 32 / m_sr;
        float x = m_sweep_time / m_sweep_duration;
        if (x >= 1) {
            m_sweep_on = false;
            m_sweep_level = 0;
        } else {
            // Glides by equal ratios, first to the middle frequency and then to the end one. From
            // 2000 to 6000 Hz, a quarter of the way through the sweep is about 3464 Hz. The sine
            // level below is zero at both ends, so the sweep swells in and out.
            float fc = x < 0.5f ? m_sweep_f1 * std::pow(m_sweep_f2 / m_sweep_f1, 2 * x)
                                : m_sweep_f2 * std::pow(m_sweep_f3 / m_sweep_f2, 2 * x - 1);
            m_sweep_filter.set(fc, 0.666667f, m_sr);
            m_sweep_level = m_sweep_gain * std::sin(PI * x);
        }
    }
    if (m_thump_on) {
        m_thump_time += 32 / m_sr;
        // After six decay times the level is down to about 0.25% of the gain, so stopping here
        // leaves no audible step.
        if (m_thump_time > 6 * m_thump_duration) {
            m_thump_on = false;
        } else {
            // The pitch settles twice as fast as the level falls. For 70 to 45 Hz over 0.12 s, it
            // is at about 48.4 Hz when the level has dropped to 37%.
            float hz = m_thump_end + (m_thump_start - m_thump_end) * std::exp(-2 * m_thump_time / m_thump_duration);
            m_thump_freq = normalised(hz, m_sr);
            m_thump_amp = m_thump_gain * std::exp(-m_thump_time / m_thump_duration);
        }
    }
}

VoicesOut Voices::sample()
{
    VoicesOut out;
    for (PatternPlayer& p : m_players) {
        if (!p.recipe)
            continue;
        CueRecipe const& r = *p.recipe;
        p.count += 1;
        // Derived from the sample count instead of summed, so rounding errors do not build up over
        // the phrase.
        p.time = static_cast<float>(p.count) / m_sr;
        if (p.time >= r.duration) {
            p.recipe = nullptr;
            continue;
        }
        // Short ramps of 1.5 ms in and 5 ms out avoid clicks at the edges; the duration check
        // above keeps the second one above zero.
        float fade_in = std::min(1.0f, p.time / 0.0015f);
        float fade_out = std::min(1.0f, (r.duration - p.time) / 0.005f);
        float n = p.noise.next();
        float w = p.rest ? 0.0f : wave_sample(r.wave, p.phase, p.freq, p.lfsr);
        // The click is added outside the main envelope and has its own decay, so it is heard even
        // while the pattern rests, as is the recipe's noise share.
        float s = (((1 - r.noise) * w + r.noise * n) * p.env + n * p.click) * fade_in * fade_out * p.gain * r.gain;
        p.env *= p.env_decay;
        p.click *= p.click_decay;
        out.left += s * p.left;
        out.right += s * p.right;
        out.send += s * r.send;
    }

    // One noise value a sample feeds the hiss, the burst and the sweep.
    float n = m_spray_noise.next();
    // Moves a fixed fraction of the remaining distance each sample, so a jump in the spray target
    // becomes a smooth change of level.
    m_hiss_level = m_spray_target + (m_hiss_level - m_spray_target) * m_hiss_smooth;
    if (m_hiss_level > 0.00001f)
        out.hiss = m_hiss_level * m_hiss_filter.process(n).band * 0.06f;
    if (m_burst_energy > 0.0001f) {
        // Taking the low-passed part away from the noise leaves its high end.
        float low = m_burst_lp.low(n);
        out.synth += (n - low) * m_burst_energy;
        m_burst_energy *= m_burst_decay;
    }
    if (m_sweep_level > 0)
        out.synth += m_sweep_filter.process(n).band * m_sweep_level;
    if (m_thump_on) {
        advance_phase(m_thump_phase, m_thump_freq);
        out.synth += std::sin(TWO_PI * m_thump_phase) * m_thump_amp;
    }
    return out;
}

// Waiting slots count as well as sounding voices. The hiss and burst limits match those in sample,
// and a positive spray target counts because the hiss may still be rising from zero.
bool Voices::busy() const
{
    for (PatternPlayer const& p : m_players) {
        if (p.recipe)
            return true;
    }
    for (CueSlot const& s : m_slots) {
        if (s.kind != CueSlot::Free)
            return true;
    }
    return m_sweep_on || m_thump_on || m_spray_target > 0 || m_hiss_level > 0.00001f || m_burst_energy > 0.0001f;
}

}
