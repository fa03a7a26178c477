#pragma once
// The two structures the UI side and the audio side share: a lock-free
// single-producer single-consumer ring of command words for one-off events,
// and a block of atomics for continuous state. The audio side never waits on
// the UI, so nothing here takes a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace sound {

// Command words: the low byte is the kind. 0-13 are cues, passed on as given.
enum : std::uint8_t {
    COMMAND_MUSIC_REFRESH = 14,
    COMMAND_MUSIC_PREVIEW = 15,
    COMMAND_EFFECTS_PREVIEW = 16,
};

using Cue = std::uint64_t;

constexpr std::uint8_t cue_kind(std::uint64_t word) { return static_cast<std::uint8_t>(word & 0xff); }

// An agent tool call: the source index places it in the stereo field (255 and
// above share a place), the voice picks its sound, the count folds repeats.
constexpr Cue tool_cue(std::uint32_t source, std::uint8_t voice, std::uint32_t count)
{
    std::uint64_t s = source > 255 ? 255 : source;
    return (s << 8) | (std::uint64_t(voice) << 16) | (std::uint64_t(count) << 32);
}
constexpr Cue plain_cue(std::uint8_t kind) { return kind; }
// A rhythm hit: 0 perfect, 1 great, 2 good.
constexpr Cue judgement_cue(std::uint8_t judgement) { return 7 | (std::uint64_t(judgement) << 8); }
constexpr std::uint64_t music_preview_command(std::uint8_t track) { return COMMAND_MUSIC_PREVIEW | (std::uint64_t(track) << 8); }

class CommandRing : public std::enable_shared_from_this<CommandRing> {
public:
    static constexpr std::uint64_t SLOTS = 512;
    static constexpr std::uint64_t MASK = SLOTS - 1;

    class Producer {
    public:
        Producer(Producer&&) = default;
        Producer& operator=(Producer&&) = default;
        ~Producer();
        // False when 512 commands are pending: the word is dropped.
        bool push(std::uint64_t word);

    private:
        friend class CommandRing;
        explicit Producer(std::shared_ptr<CommandRing> ring)
            : m_ring(std::move(ring))
        {
        }
        std::shared_ptr<CommandRing> m_ring;
    };

    class Consumer {
    public:
        Consumer(Consumer&&) = default;
        Consumer& operator=(Consumer&&) = default;
        ~Consumer();
        std::optional<std::uint64_t> pop();

    private:
        friend class CommandRing;
        explicit Consumer(std::shared_ptr<CommandRing> ring)
            : m_ring(std::move(ring))
        {
        }
        std::shared_ptr<CommandRing> m_ring;
    };

    static std::shared_ptr<CommandRing> create();

    // At most one handle of each side exists at a time.
    std::optional<Producer> claim_producer();
    std::optional<Consumer> claim_consumer();

    std::uint64_t pending() const;
    std::uint64_t head() const { return m_head.load(std::memory_order_acquire); }
    std::uint64_t tail() const { return m_tail.load(std::memory_order_acquire); }

private:
    CommandRing() = default;

    // Never zero-filled: a slot is read only after the producer wrote it.
    std::unique_ptr<std::uint64_t[]> m_slots { new std::uint64_t[SLOTS] };
    alignas(64) std::atomic<std::uint64_t> m_head { 0 };
    alignas(64) std::atomic<std::uint64_t> m_tail { 0 };
    std::atomic<bool> m_producer_claimed { false };
    std::atomic<bool> m_consumer_claimed { false };
};

enum class SoundScene : std::uint8_t { None = 0, Game = 1, Hive = 2 };
enum class MusicTheme : std::uint8_t { Westworld = 0, Chips = 1, Rhythm = 2, LoomFactory = 3 };

// Every field is its own atomic; nothing relies on them changing together.
struct SharedParams {
    std::atomic<float> activity { 0 };
    std::atomic<float> spray { 0 };
    std::atomic<std::uint32_t> spray_counter { 0 };
    std::atomic<float> master { 0 };
    std::atomic<float> music { 0 };
    std::atomic<float> sfx { 0 };
    std::atomic<float> background { 1.0f };
    std::atomic<std::uint8_t> scene { 0 };
    std::atomic<std::uint8_t> theme { 0 };
    std::atomic<bool> mute { false };
    // Written by the render: nothing can be heard and the stream may close.
    std::atomic<bool> silent { false };
    // The stream plays; while set the engine sends no wake messages.
    std::atomic<bool> running { false };
    // A stream error happened; the sound thread reopens.
    std::atomic<bool> reopen { false };
};

}
