#include "app/stubs/activity_views.h"

namespace meadow {

gui::Entity<Meadow> Meadow::create(gui::Entity<feed::LiveFeed> const& feed, gui::App& app)
{
    auto const& model = feed.read(app).model();
    auto seed = feed::terrain_seed(model.root);
    auto root = model.root;
    return app.new_entity<Meadow>([&](gui::Context<Meadow>& cx) {
        Meadow m;
        m.m_feed = feed.downgrade();
        m.m_observation = cx.observe(feed, [](Meadow& self, gui::Entity<feed::LiveFeed> const&, gui::Context<Meadow>& cx) {
            ++self.m_feed_renders;
            cx.notify();
        });
        m.m_launches = cx.subscribe(feed, [](Meadow&, gui::Entity<feed::LiveFeed> const&, feed::QuorbLaunched const&, gui::Context<Meadow>& cx) {
            cx.notify();
        });
        // One ground per seed while any meadow of it lives.
        auto [cache, fresh] = ground_for_seed(seed);
        m.m_ground = cache;
        if (fresh) {
            m.m_ground_task = cx.spawn_background([root] { return ground_build_task(root); },
                [](Meadow& self, Ground ground, gui::Context<Meadow>& cx) {
                    store_ground(*self.m_ground, std::move(ground));
                    cx.notify();
                });
        }
        return m;
    });
}

}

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
