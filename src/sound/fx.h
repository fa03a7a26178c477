#pragma once
// The signal blocks everything audible is made of: note and time conversions,
// band-limited oscillators, noise, filters, a ping-pong delay and a reverb.
// All of it runs per sample on the audio thread, so nothing here allocates
// after construction.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sound {

constexpr float TWO_PI = 6.2831853071795864769f;
constexpr float PI = 3.1415926535897932385f;

// Hz over the sample rate, clamped to 0..0.45.
float normalised(float hz, float sr);
float note_hz(float midi);
float note_freq(float midi, float sr);
// Per-sample factor that makes a level fall by 1/e in `tau` seconds.
float decay_factor(float tau, float sr);
float attack_increment(float t, float sr);
float one_pole_coefficient(float fc, float sr);

// Index into the six wavetables.
enum class Table : std::uint8_t { SoftSine, FallingRamp, Rough, SoftSquare, Triangle, FlatTop };
std::array<std::uint8_t, 32> const& wavetable(Table table);

struct Wave {
    enum class Kind : std::uint8_t { Pulse, Table, Noise };
    Kind kind { Kind::Pulse };
    float duty { 0.5f };
    Table table { Table::SoftSine };
    // Noise: the short 127-step mode instead of the long one.
    bool short_mode { false };

    static constexpr Wave pulse(float duty) { return { Kind::Pulse, duty, Table::SoftSine, false }; }
    static constexpr Wave from_table(Table t) { return { Kind::Table, 0.5f, t, false }; }
    static constexpr Wave noise(bool short_mode) { return { Kind::Noise, 0.5f, Table::SoftSine, short_mode }; }
};

inline float blep(float t, float dt)
{
    if (t < dt) {
        float x = t / dt;
        return 2 * x - x * x - 1;
    }
    if (t > 1 - dt) {
        float x = (t - 1) / dt;
        return x * x + 2 * x + 1;
    }
    return 0;
}

inline float saw(float t, float dt) { return 2 * t - 1 - blep(t, dt); }

inline float pulse(float t, float dt, float duty)
{
    float t2 = t - duty;
    if (t2 < 0)
        t2 += 1;
    return (t < duty ? 1.0f : -1.0f) + blep(t, dt) - blep(t2, dt) - (2 * duty - 1);
}

inline float square(float t, float dt) { return pulse(t, dt, 0.5f); }

inline float table_value(Table table, float t)
{
    int i = static_cast<int>(t * 32);
    if (i > 31)
        i = 31;
    if (i < 0)
        i = 0;
    return wavetable(table)[i] / 7.5f - 1;
}

inline void advance_phase(float& t, float dt)
{
    t += dt;
    if (t >= 1)
        t -= 1;
}

struct WhiteNoise {
    std::uint32_t x;
    float next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1;
    }
};

struct Lfsr {
    std::uint16_t reg { 0x7fff };
    float value { 1.0f };
    float acc { 0 };
    bool short_mode { false };

    void clock()
    {
        unsigned r = reg;
        unsigned b = (r ^ (r >> 1)) & 1;
        r = (r >> 1) | (b << 14);
        if (short_mode)
            r = (r & ~(1u << 6)) | (b << 6);
        reg = static_cast<std::uint16_t>(r);
        value = (reg & 1) == 0 ? 1.0f : -1.0f;
    }
    // One sample, clocked `step` times per sample (at most once).
    float next(float step)
    {
        acc += step < 1 ? step : 1;
        if (acc >= 1) {
            acc -= 1;
            clock();
        }
        return value;
    }
};

// A voice's oscillator sample for a wave, then its phase advances.
float wave_sample(Wave const& wave, float& phase, float dt, Lfsr& lfsr);

// Trapezoidal state-variable filter; coefficients shared by both channels.
struct Svf {
    float a1 { 0 }, a2 { 0 }, a3 { 0 }, k { 1 };
    float s1[2] { 0, 0 }, s2[2] { 0, 0 };

    void set(float fc, float k, float sr);
    struct Out {
        float low;
        float band;
    };
    Out process(float x, int channel = 0)
    {
        float h = x - s2[channel];
        float band = a1 * s1[channel] + a2 * h;
        float low = s2[channel] + a2 * s1[channel] + a3 * h;
        s1[channel] = 2 * band - s1[channel];
        s2[channel] = 2 * low - s2[channel];
        return { low, band };
    }
};

struct OnePole {
    float y { 0 };
    float c { 0 };
    float low(float x)
    {
        y += (x - y) * c;
        return y;
    }
    float high(float x) { return x - low(x); }
};

namespace fx {

class PingPongDelay {
public:
    explicit PingPongDelay(float sr);
    struct Out {
        float left;
        float right;
    };
    Out process(float send);
    std::size_t delay() const { return m_n; }

private:
    std::size_t m_n;
    std::vector<float> m_left, m_right;
    std::size_t m_write { 0 };
    OnePole m_lp_left, m_lp_right;
};

class Reverb {
public:
    explicit Reverb(float sr);
    struct Out {
        float left;
        float right;
    };
    Out process(float x);
    std::size_t comb_length(int channel, int i) const { return m_channels[channel].combs[i].buf.size(); }

private:
    struct Unit {
        std::vector<float> buf;
        std::size_t pos { 0 };
        float store { 0 };
        // The oldest sample is the one about to be overwritten.
        float oldest() const { return buf[pos]; }
        void write(float v)
        {
            buf[pos] = v;
            if (++pos == buf.size())
                pos = 0;
        }
    };
    struct Channel {
        std::array<Unit, 4> combs;
        std::array<Unit, 2> allpasses;
        float process(float x);
    };
    std::array<Channel, 2> m_channels;
};

}

}
