#pragma once
// The meadow of one terminal: its worker quorbs flying from the hive to the
// garden over the project's ground, with counters, a label over every quorb
// in the air and the card of the quorb picked or just launched. It follows the
// terminal's feed: every notification re-renders it, every launch opens the
// card on the new quorb.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/feed/feed.h"
#include "app/meadow/canvas.h"
#include "app/meadow/ground.h"
#include "app/kit/motion.h"
#include "base/clock.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/executor.h"

namespace meadow {

// Reads the terminal's feed model; none once the feed is gone.
using FeedReader = std::function<feed::Feed const*(gui::App&)>;

// The flights of the feed's cards, walked from last to first: every Flying and
// Lost card, and the 8 Home cards nearest the end.
std::vector<Flight> flights_of(std::vector<hive::QuorbCard> const& cards, std::map<std::string, float> const& progress);
struct StateCounts {
    size_t flying { 0 };
    size_t home { 0 };
    size_t lost { 0 };
};
StateCounts count_states(std::vector<hive::QuorbCard> const& cards);
// How busy the hive sounds: 0.3 idle, 0.25 more per quorb in the air up to three.
float activity_level(size_t flying);
// A label's text after the name: the lost text, else the rounded percentage.
std::string label_status(hive::QuorbState state, float progress);
// The label's top-left relative to the stage, from the view of the last paint.
gui::Point label_position(Flight const& flight, MeadowView const& view);

class Meadow {
public:
    // `FeedEntity` holds the terminal's `feed::Feed` behind `model()`; the
    // meadow observes it and opens its card on every `feed::QuorbLaunched`.
    template<typename FeedEntity>
    static gui::Entity<Meadow> create(gui::Entity<FeedEntity> const& feed, gui::App& app);

    Meadow(FeedReader feed, std::filesystem::path const& root, gui::Context<Meadow>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<Meadow>& cx);

    void on_quorb_started(feed::QuorbLaunched const& launched, gui::Context<Meadow>& cx);
    // Closes the card when it shows that quorb, else shows it.
    void toggle_detail(std::string const& name, gui::Context<Meadow>& cx);
    // The card's close button: the fade out starts from where the fade in is.
    void close_detail(gui::Context<Meadow>& cx);
    // The part of the width the terminal card covers; notifies only on a change.
    void set_cover(float cover, gui::Context<Meadow>& cx);
    // Hands the workspace's card cover to the meadow and the game view of every
    // terminal of every project, in order. A template so that the meadow needs
    // nothing of the workspace or the projects that hold it.
    template<typename Workspace, typename Cx>
    static void collect_terminals(Workspace const& workspace, Cx& cx);

    float cover() const { return m_cover; }
    motion::ValueRamp<std::string> const& detail() const { return m_detail; }
    // None until the meadow is first rendered.
    std::shared_ptr<GroundCache> const& ground() const { return m_ground; }
    BoundsCell const& bounds() const { return m_bounds; }

private:
    void take_ground(gui::Context<Meadow>& cx);

    std::vector<gui::Subscription> m_subscriptions;
    motion::ValueRamp<std::string> m_detail;
    base::Instant m_created {};
    FeedReader m_feed;
    BoundsCell m_bounds;
    std::filesystem::path m_root;
    std::shared_ptr<GroundCache> m_ground;
    float m_cover { 0 };
    gui::Task<void> m_ground_task;
};

template<typename Workspace, typename Cx>
void Meadow::collect_terminals(Workspace const& workspace, Cx& cx)
{
    float cover = workspace.card_cover();
    for (auto const& project : workspace.projects()) {
        for (auto const& record : project.read(cx).terminals()) {
            record.meadow.update(cx, [cover](Meadow& m, gui::Context<Meadow>& mcx) { m.set_cover(cover, mcx); });
            record.game.update(cx, [cover](auto& game, auto& gcx) { game.on_set_scale(cover, gcx); });
        }
    }
}

template<typename FeedEntity>
gui::Entity<Meadow> Meadow::create(gui::Entity<FeedEntity> const& feed, gui::App& app)
{
    auto root = feed.read(app).model().root;
    FeedReader reader = [weak = feed.downgrade()](gui::App& app) -> feed::Feed const* {
        auto live = weak.upgrade();
        return live ? &live->read(app).model() : nullptr;
    };
    return app.new_entity<Meadow>([&](gui::Context<Meadow>& cx) {
        Meadow meadow(std::move(reader), root, cx);
        meadow.m_subscriptions.push_back(cx.observe(feed, [](Meadow&, gui::Entity<FeedEntity> const&, gui::Context<Meadow>& cx) { cx.notify(); }));
        meadow.m_subscriptions.push_back(cx.subscribe(feed, [](Meadow& self, gui::Entity<FeedEntity> const&, feed::QuorbLaunched const& launched, gui::Context<Meadow>& cx) {
            self.on_quorb_started(launched, cx);
        }));
        return meadow;
    });
}

}
