#pragma once
// A render state wired to its own ring and shared block, with the levels up,
// for driving the render the way an output stream would.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/render.h"
#include "sound/ring.h"

namespace sound::testing {

struct Rig {
    explicit Rig(float sr = 48000, unsigned channels = 2);

    // Renders `frames` frames in buffers of `chunk` frames and returns them.
    std::vector<float> run(std::size_t frames, std::size_t chunk = 512);
    void run_seconds(double seconds);
    void push(std::uint64_t word) { producer.push(word); }

    std::shared_ptr<SharedParams> shared;
    std::shared_ptr<CommandRing> ring;
    CommandRing::Producer producer;
    RenderState state;
};

float peak(std::vector<float> const& samples);
double rms(std::vector<float> const& samples);
std::uint64_t hash(std::vector<float> const& samples);

}
