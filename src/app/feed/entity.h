#pragma once
// The live side of one terminal's feed: the model inside an entity, its
// pacing task (50 ms while something moves and the feed is shown, 2 s
// otherwise, at once when the hive directory changes) and the notification
// after every pass that changed what the terminal's views show. The files are read on the
// background pool, one read at a time, so a long transcript never holds up the
// window; what a read brought is applied on the UI thread in the order read.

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
    // Starts reading the hive and the traces already in `trace.jsonl`;
    // watches the hive directory when it can. The task starts at once.
    static gui::Entity<LiveFeed> create(std::filesystem::path hive_dir, std::filesystem::path root, gui::App& app);

    LiveFeed(std::filesystem::path hive_dir, std::filesystem::path root);

    Feed const& model() const { return *m_model; }
    Feed& model_mut() { return *m_model; }
    bool is_active() const { return m_model->cues; }
    bool has_watcher() const { return m_model->watcher != nullptr; }
    std::uint64_t passes() const { return m_passes; }
    // True while a read of the files is under way on the pool.
    bool is_reading() const { return m_read_task.is_pending(); }

    // Switching on runs one full pass as soon as the files are read.
    void set_active(bool active, gui::Context<LiveFeed>& cx);
    // One pass; `refresh` reads the files first, off the UI thread, and the
    // pass completes when they are read.
    void update(bool refresh, gui::Context<LiveFeed>& cx);

private:
    friend void run_feed_task(LiveFeed& self, gui::Context<LiveFeed>& cx, gui::Receiver<Wake> wake);
    void tick(gui::Context<LiveFeed>& cx);
    void schedule(gui::Context<LiveFeed>& cx);
    // Lends the source to a read on the pool; a read asked for while one runs
    // follows it.
    void start_read(bool pass, gui::Context<LiveFeed>& cx);
    void finish_read(std::shared_ptr<FeedSource> source, FeedRead read, gui::Context<LiveFeed>& cx);
    void finish_pass(bool changed, gui::Context<LiveFeed>& cx);

    // The model is shared so the entity stays movable with its watcher inside.
    std::shared_ptr<Feed> m_model;
    std::shared_ptr<gui::Sender<Wake>> m_wake;
    gui::Task<void> m_wake_task;
    gui::Task<void> m_timer;
    gui::Task<void> m_read_task;
    base::Instant m_last_refresh {};
    bool m_woken { false };
    bool m_loaded { false };     // the first read is in
    bool m_read_again { false }; // a read was asked for while one ran
    bool m_again_is_pass { false };
    bool m_pass_waits { false }; // a pass completes with the next read
    std::uint64_t m_passes { 0 };
};

// Starts the pacing of a feed: its timer and its wake-up intake.
void run_feed_task(LiveFeed& self, gui::Context<LiveFeed>& cx, gui::Receiver<Wake> wake);

// The seconds of the wall clock, 0 before the epoch.
std::uint64_t wall_seconds();

}
