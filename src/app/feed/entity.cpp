#include "app/feed/entity.h"

#include <chrono>
#include <utility>

#include "base/log.h"
#include "sound/engine.h"

namespace feed {

using namespace std::chrono_literals;

std::uint64_t wall_seconds()
{
    auto since = base::clock().wall().time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

LiveFeed::LiveFeed(std::filesystem::path hive_dir, std::filesystem::path root)
    : m_model(std::make_shared<Feed>(std::move(hive_dir), std::move(root), false))
{
}

gui::Entity<LiveFeed> LiveFeed::create(std::filesystem::path hive_dir, std::filesystem::path root, gui::App& app)
{
    return app.new_entity<LiveFeed>([&](gui::Context<LiveFeed>& cx) {
        LiveFeed live(hive_dir, root);
        auto [tx, rx] = gui::channel<Wake>();
        auto watcher_tx = std::make_shared<gui::Sender<Wake>>(tx);
        auto watcher = base::FileWatcher::create([watcher_tx](std::vector<base::WatchEvent> const&) { watcher_tx->send(Wake {}); });
        if (watcher.is_ok() && (*watcher)->watch(hive_dir, true).is_ok())
            live.m_model->watcher = std::move(watcher).value();
        live.m_wake = std::make_shared<gui::Sender<Wake>>(tx);
        live.m_last_refresh = cx.now();
        // The task needs the entity, which exists once this build returns.
        cx.defer([rx = std::make_shared<gui::Receiver<Wake>>(std::move(rx))](LiveFeed& self, gui::Context<LiveFeed>& cx) mutable {
            run_feed_task(self, cx, std::move(*rx));
            self.start_read(false, cx);
        });
        return live;
    });
}

void run_feed_task(LiveFeed& self, gui::Context<LiveFeed>& cx, gui::Receiver<Wake> wake)
{
    self.m_wake_task = cx.receive(std::move(wake), [](LiveFeed& self, Wake, gui::Context<LiveFeed>& cx) {
        // Every message queued together makes one pass.
        self.m_woken = true;
        self.m_timer = cx.after(0ms, [](LiveFeed& self, gui::Context<LiveFeed>& cx) { self.tick(cx); });
    });
    self.schedule(cx);
}

void LiveFeed::schedule(gui::Context<LiveFeed>& cx)
{
    auto delay = m_model->is_live(wall_seconds()) ? gui::Duration(50ms) : gui::Duration(2s);
    m_timer = cx.after(delay, [](LiveFeed& self, gui::Context<LiveFeed>& cx) { self.tick(cx); });
}

void LiveFeed::tick(gui::Context<LiveFeed>& cx)
{
    auto now = cx.now();
    bool refresh = m_woken || now - m_last_refresh >= 1s;
    m_woken = false;
    if (refresh)
        m_last_refresh = now;
    // Off screen too: the sidebar badge and the cards follow every feed; only
    // the sounds wait for the feed to be on screen.
    update(refresh, cx);
    schedule(cx);
}

void LiveFeed::update(bool refresh, gui::Context<LiveFeed>& cx)
{
    if (refresh)
        start_read(true, cx);
    else if (m_loaded)
        finish_pass(false, cx);
    // Before the first read is in there is nothing to ease, and a pass would
    // take the quorbs already there for new launches.
}

namespace {

struct Reading {
    std::shared_ptr<FeedSource> source;
    FeedRead read;
};

}

void LiveFeed::start_read(bool pass, gui::Context<LiveFeed>& cx)
{
    if (!m_model->source) {
        m_read_again = true;
        m_again_is_pass = m_again_is_pass || pass;
        return;
    }
    m_pass_waits = pass;
    m_read_task = cx.spawn_background(
        [source = std::move(m_model->source)] {
            try {
                return Reading { source, read_feed(*source) };
            } catch (std::exception const& e) {
                // The cursors stay where they were; the next read tries again.
                base::log("feed read failed", e.what());
                return Reading { source, {} };
            }
        },
        [](LiveFeed& self, Reading reading, gui::Context<LiveFeed>& cx) { self.finish_read(std::move(reading.source), std::move(reading.read), cx); });
}

void LiveFeed::finish_read(std::shared_ptr<FeedSource> source, FeedRead read, gui::Context<LiveFeed>& cx)
{
    m_model->source = std::move(source);
    bool changed = apply_feed_read(*m_model, std::move(read));
    m_loaded = true;
    if (std::exchange(m_pass_waits, false))
        finish_pass(changed, cx);
    else if (changed)
        cx.notify();
    if (std::exchange(m_read_again, false))
        start_read(std::exchange(m_again_is_pass, false), cx);
}

void LiveFeed::finish_pass(bool changed, gui::Context<LiveFeed>& cx)
{
    FeedEffects effects;
    effects.launched = [&](QuorbLaunched const& launched) { cx.emit(launched); };
    effects.play_cue = [](std::uint8_t cue) { sound::play_cue(cue); };
    changed = m_model->advance(wall_seconds(), effects) || changed;
    ++m_passes;
    // A pass that changed nothing draws nothing: an idle feed costs no frames.
    if (changed)
        cx.notify();
}

void LiveFeed::set_active(bool active, gui::Context<LiveFeed>& cx)
{
    if (m_model->cues != active)
        cx.notify();
    m_model->cues = active;
    if (active)
        start_read(true, cx);
}

}
