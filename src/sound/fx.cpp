/*
 * Supplies the signal maths for voices and effects: per-sample coefficients, waveform samples,
 * filter settings, a stereo delay and a reverb. Frequencies become fractions of the sample rate
 * and times become per-sample steps or factors. Delay and reverb keep their past in buffers, so
 * they expect one process call per sample.
 */
#include "sound/fx.h"

#include <algorithm>

namespace sound {

// Cycles per sample, capped below the limit of one half: at 48000 Hz, 12000 Hz gives 0.25 and
// 30000 Hz gives 0.45.
float normalised(float hz, float sr) { return std::clamp(hz / sr, 0.0f, 0.45f); }
// Note 69 is 440 Hz and 12 notes double it, so 81 gives 880 Hz.
float note_hz(float midi) { return 440.0f * std::exp2((midi - 69.0f) / 12.0f); }
float note_freq(float midi, float sr) { return normalised(note_hz(midi), sr); }
// After tau seconds a value has fallen to 1/e. The floor of one sample keeps a zero time from
// dividing by zero.
float decay_factor(float tau, float sr) { return std::exp(-1.0f / std::max(1.0f, tau * sr)); }
float attack_increment(float t, float sr) { return 1.0f / std::max(1.0f, t * sr); }
float one_pole_coefficient(float fc, float sr) { return 1.0f - std::exp(-TWO_PI * fc / sr); }

namespace {
constexpr std::array<std::array<std::uint8_t, 32>, 6> TABLES { {
    { 8, 9, 10, 12, 13, 14, 14, 15, 15, 15, 14, 14, 13, 12, 10, 9, 7, 6, 5, 3, 2, 1, 1, 0, 0, 0, 1, 1, 2, 3, 5, 6 },
    { 15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0 },
    { 8, 12, 15, 14, 11, 9, 10, 12, 13, 11, 8, 6, 7, 9, 9, 7, 4, 2, 3, 5, 6, 4, 1, 0, 1, 4, 6, 5, 3, 2, 4, 6 },
    { 8, 13, 15, 15, 14, 13, 13, 13, 13, 13, 13, 14, 15, 15, 13, 8, 7, 2, 0, 0, 1, 2, 2, 2, 2, 2, 2, 1, 0, 0, 2, 7 },
    { 8, 9, 10, 11, 12, 13, 14, 15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7 },
    { 8, 11, 13, 15, 15, 15, 15, 15, 15, 15, 15, 15, 13, 11, 8, 6, 4, 3, 2, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7 },
} };
}

std::array<std::uint8_t, 32> const& wavetable(Table table) { return TABLES[static_cast<std::size_t>(table)]; }

float wave_sample(Wave const& wave, float& phase, float dt, Lfsr& lfsr)
{
    float v = 0;
    switch (wave.kind) {
    case Wave::Kind::Pulse:
        v = pulse(phase, dt, wave.duty);
        break;
    case Wave::Kind::Table:
        v = table_value(wave.table, phase);
        break;
    case Wave::Kind::Noise:
        lfsr.short_mode = wave.short_mode;
        v = lfsr.next(32 * dt);
        break;
    }
    // Advanced after the read, so the first sample uses the starting phase.
    advance_phase(phase, dt);
    return v;
}

void Svf::set(float fc, float damping, float sr)
{
    // The upper bound keeps the tangent's argument below its pole at half of pi.
    fc = std::clamp(fc, 20.0f, 0.45f * sr);
    float g = std::tan(PI * fc / sr);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

namespace fx {

PingPongDelay::PingPongDelay(float sr)
    : m_n(static_cast<std::size_t>(0.3515625f * sr))
    , m_left(m_n + 2, 0.0f)
    , m_right(m_n + 2, 0.0f)
{
    m_lp_left.c = m_lp_right.c = one_pole_coefficient(3500, sr);
}

PingPongDelay::Out PingPongDelay::process(float send)
{
    // The line holds n + 2 samples; the slot n + 1 behind the write position
    // is the oldest one still wanted.
    std::size_t size = m_left.size();
    // Size is added first so the unsigned subtraction cannot wrap: with size 10 and write position
    // 0, the read position is 1.
    std::size_t read = (m_write + size - (m_n + 1)) % size;
    float l1 = m_lp_left.low(m_left[read]);
    float l2 = m_lp_right.low(m_right[read]);
    // Input enters on the left and echoes swap sides at 0.38 each time, so before filtering they
    // come as 1, 0.38 on the right, then about 0.14 on the left.
    m_left[m_write] = send + 0.38f * l2;
    m_right[m_write] = 0.38f * l1;
    if (++m_write == size)
        m_write = 0;
    return { l1, l2 };
}

Reverb::Reverb(float sr)
{
    constexpr int COMBS[4] = { 1116, 1188, 1277, 1356 };
    constexpr int ALLPASSES[2] = { 556, 441 };
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) {
            // The second channel's lines are longer, 1139 against 1116 at 44100 Hz, so the two
            // sides differ.
            auto n = static_cast<std::size_t>((COMBS[i] + 23 * c) * sr / 44100.0f);
            m_channels[c].combs[i].buf.assign(n + 1, 0.0f);
        }
        for (int i = 0; i < 2; ++i) {
            auto n = static_cast<std::size_t>((ALLPASSES[i] + 23 * c) * sr / 44100.0f);
            m_channels[c].allpasses[i].buf.assign(n + 1, 0.0f);
        }
    }
}

float Reverb::Channel::process(float x)
{
    float sum = 0;
    for (Unit& comb : combs) {
        float y = comb.oldest();
        // The weights add up to 1, which smooths the echo; the feedback of 0.8 below then makes it
        // die away.
        comb.store = 0.7f * y + 0.3f * comb.store;
        comb.write(x + 0.8f * comb.store);
        sum += y;
    }
    for (Unit& ap : allpasses) {
        float y = ap.oldest();
        // Written before sum is replaced, as both lines need the stage's input.
        ap.write(sum + 0.5f * y);
        sum = y - sum;
    }
    return sum;
}

Reverb::Out Reverb::process(float x) { return { m_channels[0].process(x), m_channels[1].process(x) }; }

}

}
