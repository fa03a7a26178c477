#pragma once
// The Game tab of one terminal: the paced show of its agent's tool calls on
// the chosen game, with the HUD and its four activity cards, the mode picker,
// the detail panel of one card and the connect row of the agent's hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/feed/feed.h"
#include "app/game/connect.h"
#include "app/game/floor.h"
#include "app/game/show.h"
#include "app/game/side_panel.h"
#include "app/kit/ramps.h"
#include "gui/app.h"
#include "gui/element.h"

namespace terminal {
class Terminal;
}

namespace game {

// Reads the terminal's feed model; none once the feed is gone.
using GameFeedReader = std::function<feed::Feed const*(gui::App&)>;

class GameView {
public:
    // `FeedEntity` holds the terminal's `feed::Feed` behind `model()`.
    template<typename FeedEntity>
    static gui::Entity<GameView> create(gui::Entity<FeedEntity> const& feed, gui::App& app);

    GameView(GameFeedReader feed, gui::Context<GameView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<GameView>& cx);

    // Follows that terminal from now on: its agent detections wire the hook.
    void follow(gui::Entity<terminal::Terminal> const& terminal, gui::Context<GameView>& cx);
    gui::EntityId terminal() const { return m_terminal; }
    // Takes what the feed added since the last pull.
    void on_feed_event(gui::Context<GameView>& cx);
    // The terminal's detected agent tool, acted on once per detection.
    // `at_start`: the tool was caught as it started, before it read its configuration.
    void on_agent_detected(hive::cli::AgentCli const* detected, bool at_start, gui::Context<GameView>& cx);
    // The share of the width the terminal card covers; notifies only on a change.
    void on_set_scale(float covered, gui::Context<GameView>& cx);
    void on_connect_click(gui::Context<GameView>& cx);
    void open_detail(CardKind kind, gui::Window& window, gui::Context<GameView>& cx);
    // Only an opening panel closes; true when it did.
    bool close_detail(gui::Context<GameView>& cx);

    Show const& show() const { return m_show; }
    Show& show_mut() { return m_show; }
    float covered() const { return m_covered; }
    std::optional<CardKind> open_card() const { return m_detail.is_open() ? m_detail.value : std::nullopt; }
    std::vector<connect::CliStatus> const& statuses() const { return m_statuses; }
    std::optional<std::string> const& remembered_agent() const { return m_agent; }
    SharedGames const& games() const { return m_games; }

private:
    gui::AnyElement render_connect_row(feed::Feed const* feed, gui::Context<GameView>& cx) const;
    // Right padding of the card's share of the width, for the overlays.
    gui::Div& keep_clear_of_card(gui::Div& wrapper) const;
    std::optional<gui::AnyElement> render_detail(world::mind::Minds const& minds, gui::Window& window, gui::Context<GameView>& cx);

    GameFeedReader m_feed;
    std::vector<gui::Subscription> m_subscriptions;
    gui::EntityId m_terminal { 0 };
    hive::cli::AgentCli const* m_detected_agent { nullptr };
    // The followed terminal runs a Codex whose calls reach no terminal.
    bool m_codex_not_counted { false };
    Show m_show;
    std::vector<motion::Page<state::GameMode>> m_pages;
    std::optional<base::Instant> m_last_frame;
    workspace::ramps::Page<CardKind> m_detail;
    gui::FocusHandle m_focus;
    SharedGames m_games;
    HeightCell m_top_inset { std::make_shared<float>(0.0f) };
    HeightCell m_bottom_inset { std::make_shared<float>(0.0f) };
    std::vector<connect::CliStatus> m_statuses;
    std::optional<std::string> m_agent;
    float m_covered { 0 };
};

template<typename FeedEntity>
gui::Entity<GameView> GameView::create(gui::Entity<FeedEntity> const& feed, gui::App& app)
{
    GameFeedReader reader = [weak = feed.downgrade()](gui::App& app) -> feed::Feed const* {
        auto live = weak.upgrade();
        return live ? &live->read(app).model() : nullptr;
    };
    return app.new_entity<GameView>([&](gui::Context<GameView>& cx) {
        GameView view(std::move(reader), cx);
        view.m_subscriptions.push_back(cx.observe(feed, [](GameView& self, gui::Entity<FeedEntity> const&, gui::Context<GameView>& cx) { self.on_feed_event(cx); }));
        return view;
    });
}

}
