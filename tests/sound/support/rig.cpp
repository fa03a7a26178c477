#include "sound/support/rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sound::testing {

namespace {
std::shared_ptr<SharedParams> loud()
{
    auto s = std::make_shared<SharedParams>();
    s->master = 1;
    s->music = 1;
    s->sfx = 1;
    return s;
}
}

Rig::Rig(float sr, unsigned channels)
    : shared(loud())
    , ring(CommandRing::create())
    , producer(*ring->claim_producer())
    , state(sr, channels, shared, *ring->claim_consumer())
{
}

std::vector<float> Rig::run(std::size_t frames, std::size_t chunk)
{
    unsigned ch = std::max(state.channels(), 1u);
    std::vector<float> out(frames * ch);
    for (std::size_t done = 0; done < frames; done += chunk) {
        std::size_t n = std::min(chunk, frames - done);
        render(state, out.data() + done * ch, n * ch, state.channels());
    }
    return out;
}

void Rig::run_seconds(double seconds)
{
    std::vector<float> buf(4096 * std::max(state.channels(), 1u));
    auto frames = static_cast<std::size_t>(seconds * state.sample_rate());
    while (frames > 0) {
        std::size_t n = std::min<std::size_t>(4096, frames);
        render(state, buf.data(), n * state.channels(), state.channels());
        frames -= n;
    }
}

float peak(std::vector<float> const& samples)
{
    float p = 0;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}

double rms(std::vector<float> const& samples)
{
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

std::uint64_t hash(std::vector<float> const& samples)
{
    std::uint64_t h = 1469598103934665603ull;
    for (float v : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    return h;
}

}
