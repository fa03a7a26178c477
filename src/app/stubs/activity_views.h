#pragma once
// Stand-in for a terminal's game view until it exists: it follows its
// terminal's feed and knows which terminal it belongs to.

#include <cstdint>
#include <memory>

#include "app/feed_entity.h"
#include "gui/app.h"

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
