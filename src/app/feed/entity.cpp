#include "app/feed/entity.h"

#include <chrono>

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
    : m_model(std::make_shared<Feed>(std::move(hive_dir), std::move(root)))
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
    FeedEffects effects;
    effects.launched = [&](QuorbLaunched const& launched) { cx.emit(launched); };
    effects.play_cue = [](std::uint8_t cue) { sound::play_cue(cue); };
    m_model->update(refresh, wall_seconds(), effects);
    ++m_passes;
    cx.notify();
}

void LiveFeed::set_active(bool active, gui::Context<LiveFeed>& cx)
{
    m_model->cues = active;
    if (active)
        update(true, cx);
}

}
