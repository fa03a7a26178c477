/*
 * Builds a game view that holds its feed weakly and passes each change of the feed on as its own
 * notification.
 */
#include "app/stubs/activity_views.h"

namespace game {

gui::Entity<GameView> GameView::create(gui::Entity<feed::LiveFeed> const& feed, gui::App& app)
{
    return app.new_entity<GameView>([&](gui::Context<GameView>& cx) {
        GameView g;
        g.m_feed = feed.downgrade();
        g.m_observation = cx.observe(feed, [](GameView&, gui::Entity<feed::LiveFeed> const&, gui::Context<GameView>& cx) { cx.notify(); });
        return g;
    });
}

}
