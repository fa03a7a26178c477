// Render throughput of the sound engine: one second of stereo audio at
// 48 kHz with the music playing and, in the busy case, cues arriving.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sound/render.h"
#include "sound/ring.h"

namespace {

// Times sound rendering with no audio device in the loop. Each benchmark builds one Stream, whose
// constructor fills the shared parameters before the render state is made from them and the ring's
// consumer end. The timed loop then pushes cues at the producer end and renders blocks on the same
// thread.
struct Stream {
    std::shared_ptr<sound::SharedParams> shared { std::make_shared<sound::SharedParams>() };
    std::shared_ptr<sound::CommandRing> ring { sound::CommandRing::create() };
    // Must stay declared after ring, since members initialise in declaration order and this
    // dereferences it.
    sound::CommandRing::Producer producer { *ring->claim_producer() };
    std::unique_ptr<sound::RenderState> state;
    explicit Stream(std::uint8_t theme)
    {
        shared->master = 1;
        shared->music = 1;
        shared->sfx = 1;
        shared->scene = 1;
        shared->theme = theme;
        shared->activity = 1;
        state = std::make_unique<sound::RenderState>(48000.0f, 2, shared, *ring->claim_consumer());
    }
};

void render_second(benchmark::State& bench, bool cues)
{
    Stream s(static_cast<std::uint8_t>(bench.range(0)));
    // Room for 512 frames of two channels, 1,024 floats, reused by every block.
    std::vector<float> buffer(512 * 2);
    std::uint32_t n = 0;
    for (auto _ : bench) {
        for (int i = 0; i < 48000 / 512; ++i) {
            // Blocks 0, 8, ... 88 of the 93 each push a cue, so 12 per iteration.
            if (cues && i % 8 == 0) {
                // n runs on across iterations, so the arguments keep varying: n = 10 gives 1, 10
                // and 1.
                s.producer.push(sound::tool_cue(n % 9, static_cast<std::uint8_t>(n % 17), 1 + n % 5));
                ++n;
            }
            sound::render(*s.state, buffer.data(), buffer.size(), 2);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    bench.SetItemsProcessed(bench.iterations() * 48000);
}

void BM_RenderMusic(benchmark::State& bench) { render_second(bench, false); }
void BM_RenderMusicAndCues(benchmark::State& bench) { render_second(bench, true); }

}

// The argument is the theme, here 0 to 3.
BENCHMARK(BM_RenderMusic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMusicAndCues)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
