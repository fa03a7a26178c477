/*
 * Plays sound by giving each stream its own thread, which asks the data callback for one period of
 * samples at a time and then writes it to ALSA or only measures it. play() starts that thread, and
 * pause() or the destructor joins it, so neither callback runs once they return. A failure reaches
 * the error callback on that same thread and ends the loop. The null classes share counters and
 * failure switches with their host, which they hold by reference.
 */
#include "sound/output.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace sound::output {

namespace {

// A thread that pulls periods from the data callback until asked to stop.
class Puller {
public:
    // Callers check running() first, because assigning to a std::thread that is still joinable
    // ends the program. The body returns false to leave the loop by itself.
    template<typename Body>
    void start(Body body)
    {
        m_stop = false;
        m_thread = std::thread([this, body]() mutable {
            pthread_setname_np(pthread_self(), "quorbs-audio");
            while (!m_stop.load(std::memory_order_relaxed)) {
                if (!body())
                    break;
            }
        });
    }
    // Waits for the body call in progress to finish. The looping thread must not call this, since
    // a thread cannot join itself; an error callback therefore must not pause or destroy its own
    // stream directly.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Stays true after the body has returned false, until stop() joins the thread.
    bool running() const { return m_thread.joinable(); }
    ~Puller() { stop(); }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// ALSA ---------------------------------------------------------------------

void quiet_alsa(char const*, int, char const*, int, char const*, ...) { }

class AlsaStream final : public Stream {
public:
    AlsaStream(snd_pcm_t* pcm, Config config, snd_pcm_uframes_t period, DataCallback data, ErrorCallback error)
        : m_pcm(pcm)
        , m_config(config)
        , m_buffer(period * config.channels)
        , m_data(std::move(data))
        , m_error(std::move(error))
    {
    }
    ~AlsaStream() override
    {
        // The thread writes to the handle, so it must be joined before the handle is dropped and
        // closed.
        m_puller.stop();
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }
    bool play() override
    {
        if (m_puller.running())
            return true;
        // The snd_pcm_drop() in pause() leaves the handle in a state that refuses writes;
        // preparing it makes it writable again.
        if (snd_pcm_prepare(m_pcm) < 0)
            return false;
        m_puller.start([this] { return pull(); });
        return true;
    }
    bool pause() override
    {
        // Joining first keeps the loop from writing to a dropped handle. Frames still queued in
        // the device are discarded, not played out.
        m_puller.stop();
        return snd_pcm_drop(m_pcm) >= 0;
    }

private:
    bool pull()
    {
        snd_pcm_uframes_t frames = m_buffer.size() / m_config.channels;
        m_data(m_buffer.data(), m_buffer.size());
        float const* p = m_buffer.data();
        while (frames > 0) {
            // A write may take fewer frames than offered, so the loop moves on by what was taken:
            // if 500 of 720 frames go in, the next call offers the other 220. After a recovery the
            // same frames are offered again.
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, frames);
            if (n < 0) {
                // An underrun or a suspend can be recovered; anything else ends the stream.
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) {
                    m_error();
                    return false;
                }
                continue;
            }
            frames -= static_cast<snd_pcm_uframes_t>(n);
            p += static_cast<std::size_t>(n) * m_config.channels;
        }
        return true;
    }

    snd_pcm_t* m_pcm;
    Config m_config;
    std::vector<float> m_buffer;
    DataCallback m_data;
    ErrorCallback m_error;
    Puller m_puller;
};

class AlsaDevice final : public Device {
public:
    std::optional<Config> default_config() override { return Config { 2, 48000 }; }
    std::unique_ptr<Stream> build_stream(Config const& config, DataCallback data, ErrorCallback error) override
    {
        snd_pcm_t* pcm = nullptr;
        // Non-blocking open so a busy device fails instead of hanging the sound thread.
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return nullptr;
        // Writes must block from here on: waiting for room in the device is what paces the pulling
        // thread.
        snd_pcm_nonblock(pcm, 0);
        // The latency is in microseconds, so 60000 asks for 60 ms, or 2880 frames at 48 kHz; the 1
        // before it lets ALSA resample.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, config.channels,
                config.sample_rate, 1, 60000)
            < 0) {
            // The handle belongs to this method until an AlsaStream takes it over.
            snd_pcm_close(pcm);
            return nullptr;
        }
        snd_pcm_uframes_t buffer = 0, period = 0;
        if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || period == 0)
            period = 512;
        return std::make_unique<AlsaStream>(pcm, config, period, std::move(data), std::move(error));
    }
};

class AlsaHost final : public Host {
public:
    AlsaHost() { snd_lib_error_set_handler(quiet_alsa); }
    std::unique_ptr<Device> default_output_device() override
    {
        // Probe that a default device exists at all.
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
            return nullptr;
        // build_stream() opens the device again, so the probe must give it back first.
        snd_pcm_close(pcm);
        return std::make_unique<AlsaDevice>();
    }
};

// Null ---------------------------------------------------------------------

class NullStream final : public Stream {
public:
    NullStream(NullHost& host, Config config, DataCallback data, ErrorCallback error)
        : m_host(host)
        , m_config(config)
        , m_buffer(host.period * std::max(config.channels, 1u))
        , m_data(std::move(data))
        , m_error(std::move(error))
    {
        ++m_host.streams_alive;
    }
    ~NullStream() override
    {
        // Joined before the count drops, so a stream that is no longer counted no longer touches
        // the host's figures.
        m_puller.stop();
        --m_host.streams_alive;
    }
    bool play() override
    {
        if (m_host.fail_play)
            return false;
        if (!m_puller.running()) {
            // Errors requested before this point are ignored; pull() reacts only to a change from
            // this count.
            m_errors_seen = m_host.error_requests.load();
            // Starting from the present keeps a long pause from being caught up in a burst.
            m_next = std::chrono::steady_clock::now();
            m_puller.start([this] { return pull(); });
        }
        return true;
    }
    bool pause() override
    {
        m_puller.stop();
        return true;
    }

private:
    bool pull()
    {
        if (m_host.error_requests.load() != m_errors_seen) {
            m_error();
            return false;
        }
        m_data(m_buffer.data(), m_buffer.size());
        float peak = 0;
        for (float v : m_buffer)
            peak = std::max(peak, std::fabs(v));
        if (peak > m_host.peak.load())
            m_host.peak = peak;
        m_host.frames_rendered += m_host.period;
        if (!m_host.unpaced) {
            // Deadlines add up from the start and not from each wake-up, so rendering time does
            // not slow the pace. For 512 frames at 48 kHz the step is 10666 microseconds, rounded
            // down.
            m_next += std::chrono::microseconds(m_host.period * 1'000'000 / std::max(m_config.sample_rate, 1u));
            std::this_thread::sleep_until(m_next);
        }
        return true;
    }

    NullHost& m_host;
    Config m_config;
    std::vector<float> m_buffer;
    DataCallback m_data;
    ErrorCallback m_error;
    int m_errors_seen { 0 };
    std::chrono::steady_clock::time_point m_next;
    Puller m_puller;
};

class NullDevice final : public Device {
public:
    explicit NullDevice(NullHost& host)
        : m_host(host)
    {
    }
    std::optional<Config> default_config() override { return m_host.config; }
    std::unique_ptr<Stream> build_stream(Config const& config, DataCallback data, ErrorCallback error) override
    {
        if (m_host.fail_build)
            return nullptr;
        ++m_host.streams_built;
        return std::make_unique<NullStream>(m_host, config, std::move(data), std::move(error));
    }

private:
    NullHost& m_host;
};

}

Host& alsa_host()
{
    static AlsaHost host;
    return host;
}

std::unique_ptr<Device> NullHost::default_output_device()
{
    if (!has_device)
        return nullptr;
    return std::make_unique<NullDevice>(*this);
}

// Only raises a counter; each playing stream sees the difference at its next pull(), so the error
// arrives up to about a period later.
void NullHost::fail_streams() { ++error_requests; }

}
