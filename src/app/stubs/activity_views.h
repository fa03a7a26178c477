#pragma once
// Stand-ins for a terminal's meadow scene and game view until they exist: each
// follows its terminal's feed, and the meadow shares its ground by seed.

#include <cstdint>
#include <memory>

#include "app/feed_entity.h"
#include "app/meadow/ground.h"
#include "gui/app.h"

namespace meadow {

class Meadow {
public:
    static gui::Entity<Meadow> create(gui::Entity<feed::LiveFeed> const& feed, gui::App& app);

    std::shared_ptr<GroundCache> const& ground() const { return m_ground; }
    std::uint64_t feed_renders() const { return m_feed_renders; }

private:
    gui::WeakEntity<feed::LiveFeed> m_feed;
    std::shared_ptr<GroundCache> m_ground;
    gui::Task<void> m_ground_task;
    gui::Subscription m_observation;
    gui::Subscription m_launches;
    std::uint64_t m_feed_renders { 0 };
};

}

namespace game {

class GameView {
public:
    static gui::Entity<GameView> create(gui::Entity<feed::LiveFeed> const& feed, gui::App& app);
    // Follows that terminal from now on.
    void follow(gui::EntityId terminal) { m_terminal = terminal; }
    gui::EntityId terminal() const { return m_terminal; }

private:
    gui::WeakEntity<feed::LiveFeed> m_feed;
    gui::Subscription m_observation;
    gui::EntityId m_terminal { 0 };
};

}
