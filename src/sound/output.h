#pragma once
// The audio output behind a small interface: a host gives its default output
// device, the device its default configuration and streams of interleaved
// 32-bit float frames pulled through a data callback. ALSA is the real host;
// the null host renders into nowhere for headless runs and tests.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sound::output {

struct Config {
    unsigned channels { 2 };
    unsigned sample_rate { 48000 };
};

using DataCallback = std::function<void(float* buffer, std::size_t len)>;
// Called from the stream's own thread for any failure while it plays.
using ErrorCallback = std::function<void()>;

class Stream {
public:
    virtual ~Stream() = default;
    virtual bool play() = 0;
    virtual bool pause() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::optional<Config> default_config() = 0;
    virtual std::unique_ptr<Stream> build_stream(Config const& config, DataCallback data, ErrorCallback error) = 0;
};

class Host {
public:
    virtual ~Host() = default;
    virtual std::unique_ptr<Device> default_output_device() = 0;
};

Host& alsa_host();

// A host without hardware: each stream runs its callback on a thread of its
// own, paced like a device of the configured rate, and drops the samples.
// Tests script failures and read what was rendered.
class NullHost final : public Host {
public:
    Config config;
    std::size_t period { 512 };
    // False: no device at all.
    std::atomic<bool> has_device { true };
    std::atomic<bool> fail_build { false };
    std::atomic<bool> fail_play { false };
    // Render as fast as possible instead of at the sample rate.
    std::atomic<bool> unpaced { false };

    std::atomic<int> streams_built { 0 };
    std::atomic<int> streams_alive { 0 };
    std::atomic<std::uint64_t> frames_rendered { 0 };
    std::atomic<float> peak { 0 };

    std::unique_ptr<Device> default_output_device() override;
    // Reports an error on every stream now playing, as a lost device would.
    void fail_streams();
    std::atomic<int> error_requests { 0 };
};

}
