#pragma once
// The live side of one terminal's feed: the model inside an entity, its
// pacing task (50 ms while something moves and the feed is shown, 2 s
// otherwise, at once when the hive directory changes) and the notification
// after every pass that the terminal's views follow.

#include <filesystem>
#include <memory>

#include "app/feed/feed.h"
#include "base/clock.h"
#include "gui/app.h"
#include "gui/executor.h"

namespace feed {

// A unit message on the wake-up channel.
struct Wake { };

class LiveFeed {
public:
    // Reads the hive once and applies the traces already in `trace.jsonl`;
    // watches the hive directory when it can. The task starts at once.
    static gui::Entity<LiveFeed> create(std::filesystem::path hive_dir, std::filesystem::path root, gui::App& app);

    LiveFeed(std::filesystem::path hive_dir, std::filesystem::path root);

    Feed const& model() const { return *m_model; }
    Feed& model_mut() { return *m_model; }
    bool is_active() const { return m_model->cues; }
    bool has_watcher() const { return m_model->watcher != nullptr; }
    std::uint64_t passes() const { return m_passes; }

    // Switching on runs one full pass at once.
    void set_active(bool active, gui::Context<LiveFeed>& cx);
    // One pass now; `refresh` re-reads the hive and the trace tail.
    void update(bool refresh, gui::Context<LiveFeed>& cx);

private:
    friend void run_feed_task(LiveFeed& self, gui::Context<LiveFeed>& cx, gui::Receiver<Wake> wake);
    void tick(gui::Context<LiveFeed>& cx);
    void schedule(gui::Context<LiveFeed>& cx);

    // The model is shared so the entity stays movable with its watcher inside.
    std::shared_ptr<Feed> m_model;
    std::shared_ptr<gui::Sender<Wake>> m_wake;
    gui::Task<void> m_wake_task;
    gui::Task<void> m_timer;
    base::Instant m_last_refresh {};
    bool m_woken { false };
    std::uint64_t m_passes { 0 };
};

// Starts the pacing of a feed: its timer and its wake-up intake.
void run_feed_task(LiveFeed& self, gui::Context<LiveFeed>& cx, gui::Receiver<Wake> wake);

// The seconds of the wall clock, 0 before the epoch.
std::uint64_t wall_seconds();

}
