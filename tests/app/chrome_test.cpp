// The workspace chrome in a headless window: the welcome screen, the sidebar's
// project and terminal rows over real shells, the dashboard tabs, the switcher
// keys and overlay, and the floor's geometry rules.

#include <algorithm>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "account/http_server.h"
#include "account/keyring.h"
#include "app/hub/chip_menu.h"
#include "app/hub/hub.h"
#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "app/kit/theme.h"
#include "app/kit/tip.h"
#include "app/kit/widgets.h"
#include "chrome_saved_state.h"
#include "gui/test_app.h"
#include "texts/i18n.h"
#include "update/updater.h"
#include "state_env.h"

namespace {

using workspace::Workspace;

struct ChromeFixture : ::testing::Test {
    test_env::TempHome home;
    std::filesystem::path project_root;

    void SetUp() override
    {
        home.env().set("SHELL", "/bin/sh");
        project_root = home.root() / "alpha";
    }

    void save_projects(size_t terminals) { chrome_test::save_project(project_root, terminals); }

    gui::TestWindow open(gui::TestApp& app)
    {
        app.app().bind_keys(keymap::default_bindings());
        auto window = app.open_window<Workspace>({ 1280, 800 }, [](gui::Window& w, gui::Context<Workspace>& cx) { return Workspace::create(w, cx); });
        chrome::install(window.window());
        app.run_until_idle();
        return window;
    }

    // The workspace goes while the app is whole: its subscriptions unsubscribe from a live app.
    static void close(gui::TestApp& app, gui::TestWindow& window)
    {
        window.window().remove_window();
        app.run_until_idle();
    }
};

TEST_F(ChromeFixture, WelcomeScreenWithoutProjects)
{
    save_projects(0);
    gui::TestApp app;
    auto window = open(app);
    auto const& tree = window.layout_snapshot();
    EXPECT_TRUE(tree.contains("welcome"));
    EXPECT_TRUE(tree.contains("welcome-add"));
    EXPECT_FALSE(tree.contains("dashboard"));
    // The captions and buttons stay, with an empty list.
    EXPECT_TRUE(tree.contains("open-project"));
    EXPECT_TRUE(tree.contains("open-settings"));
    EXPECT_TRUE(tree.children_of("projects").empty());
    auto sidebar = tree.bounds_of("sidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_FLOAT_EQ(sidebar->size.width, 264);

    // Its button opens the folder prompt.
    // Without a desktop chooser on the bus the folder prompt comes up in the window, after
    // the chooser's attempt has failed in the background.
    home.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
    EXPECT_TRUE(window.simulate_click(gui::ElementId("welcome-add")));
    for (int i = 0; i < 200 && !window.window().has_prompt(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.run_until_idle();
    }
    EXPECT_TRUE(window.window().has_prompt());
    close(app, window);
}

void sign_in(gui::TestApp& app, gui::Entity<Workspace> const& ws)
{
    ws.read(app).hub().update(app, [](hub::Hub& h, gui::Context<hub::Hub>& cx) {
        h.set_state(hub::AccountState::signed_in({ "u1", "Ada Lovelace", std::string("ada"), std::nullopt }), cx);
    });
    app.run_until_idle();
}

// The menu is an overlay; its rows' actions still reach the workspace that drew it.
TEST_F(ChromeFixture, AccountMenuRowsReachTheWorkspace)
{
    save_projects(1);
    gui::TestApp app;
    app.app().set_reduce_motion(true);
    auto window = open(app);
    auto ws = window.root<Workspace>();
    sign_in(app, ws);
    auto pick = [&](hub::chip::Command row) {
        // A press right after the menu closed would count as the same press.
        app.advance_clock(std::chrono::seconds(1));
        ASSERT_TRUE(window.simulate_click(gui::ElementId("user-button")));
        app.run_until_idle();
        ASSERT_TRUE(window.simulate_click(gui::ElementId("user-menu", static_cast<std::uint8_t>(row))));
        app.run_until_idle();
        EXPECT_FALSE(ws.read(app).chip().read(app).is_open());
    };
    pick(hub::chip::Command::Profile);
    EXPECT_TRUE(ws.read(app).modal(workspace::Modal::Profile).opening);
    EXPECT_TRUE(window.layout_snapshot().contains("profile-modal"));
    EXPECT_TRUE(window.layout_snapshot().contains("profile"));
    window.simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(window.layout_snapshot().contains("profile-modal"));
    pick(hub::chip::Command::Settings);
    EXPECT_TRUE(ws.read(app).preferences().has_value());
    close(app, window);
}

// A sign-in ends on the service's reply, outside any window event: the modal still closes.
TEST_F(ChromeFixture, ASignInThatEndsLaterClosesTheLoginModal)
{
    test_http::LoopbackServer service { [](std::string const& request) {
        if (request.find("/auth/v1/token?grant_type=pkce") != std::string::npos)
            return test_http::response(200,
                R"({"access_token":"A1","refresh_token":"R1","expires_in":3600,"token_type":"bearer","user":{"id":"u1","identities":[]}})");
        return test_http::response(404, "{}");
    } };
    save_projects(1);
    gui::TestApp app;
    app.app().set_reduce_motion(true);
    auto window = open(app);
    auto ws = window.root<Workspace>();
    // The workspace's hub reaches the loopback service, through a browser that comes back by itself.
    account::Config config;
    config.account_api_base = service.url("/api/v1");
    config.auth_service_base = service.url("");
    config.callback_port = test_http::free_port();
    config.sign_in_wait = std::chrono::seconds(20);
    config.browser_command = test_http::returning_browser(config.callback_port);
    auto signing = ws.read(app).hub();
    // In place: the workspace and the modal keep watching the same entity.
    signing.update(app, [&](hub::Hub& h, gui::Context<hub::Hub>&) {
        std::destroy_at(&h);
        std::construct_at(&h, home.data() / "signing-in", config, std::make_shared<account::MemoryKeyring>());
    });
    ws.update(app, [&](Workspace& w, gui::Context<Workspace>& cx) { w.open_modal(workspace::Modal::Login, window.window(), cx); });
    app.run_until_idle();
    ASSERT_TRUE(window.layout_snapshot().contains("login"));
    ASSERT_TRUE(window.simulate_click(gui::ElementId("login-provider", static_cast<std::uint8_t>(hub::SignInProvider::Google))));
    app.run_until_idle();
    for (int i = 0; i < 2000 && !signing.read(app).is_signed_in(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.run_until_idle();
    }
    ASSERT_TRUE(signing.read(app).is_signed_in()) << signing.read(app).notice().value_or("");
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(ws.read(app).modal(workspace::Modal::Login).opening);
    EXPECT_FALSE(window.layout_snapshot().contains("login"));
    close(app, window);
}

// Whether a ring of `colour` is drawn around the element: a border-only quad that holds it.
bool ringed(gui::TestWindow& window, gui::ElementId const& id, gui::Hsla colour)
{
    auto b = window.layout_snapshot().bounds_of(id);
    if (!b)
        return false;
    for (auto const& p : window.scene().primitives())
        if (auto q = std::get_if<gui::Quad>(&p); q && q->border_color == colour && q->background.is_transparent() && q->bounds.origin.x < b->origin.x
            && q->bounds.right() > b->right() && q->bounds.origin.y < b->origin.y && q->bounds.bottom() > b->bottom())
            return true;
    return false;
}

// Tab shows where the focus went with a ring, in both appearances; a press never does.
TEST_F(ChromeFixture, KeyboardFocusShowsARingInTheLoginModal)
{
    save_projects(1);
    for (bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        gui::TestApp app;
        app.app().set_reduce_motion(true);
        auto window = open(app);
        window.platform_window().simulate_appearance(dark ? gui::WindowAppearance::Dark : gui::WindowAppearance::Light);
        app.run_until_idle();
        ASSERT_EQ(theme::is_dark(), dark);
        auto ws = window.root<Workspace>();
        ws.update(app, [&](Workspace& w, gui::Context<Workspace>& cx) { w.open_modal(workspace::Modal::Login, window.window(), cx); });
        app.run_until_idle();
        auto ring = ui::focus_ring_color();
        gui::ElementId google { "login-provider", static_cast<std::uint8_t>(hub::SignInProvider::Google) };
        gui::ElementId terms("login-terms"), close_id("login-close");
        EXPECT_FALSE(ringed(window, google, ring));
        window.simulate_keystrokes("tab");
        app.run_until_idle();
        EXPECT_TRUE(ringed(window, google, ring)) << "the first control after the modal itself";
        // A click moves the focus without a ring.
        ASSERT_TRUE(window.simulate_click(terms));
        app.run_until_idle();
        EXPECT_FALSE(ringed(window, terms, ring));
        EXPECT_FALSE(ringed(window, google, ring));
        // Tab on to the close button; Enter there closes the modal.
        for (int i = 0; i < 8 && !ringed(window, close_id, ring); ++i) {
            window.simulate_keystrokes("tab");
            app.run_until_idle();
        }
        ASSERT_TRUE(ringed(window, close_id, ring));
        window.simulate_keystrokes("enter");
        app.run_until_idle();
        EXPECT_FALSE(window.layout_snapshot().contains("login"));
        close(app, window);
    }
    theme::theme_is_dark = 0;
}

TEST_F(ChromeFixture, ProjectWithTwoTerminalsInTheSidebar)
{
    save_projects(2);
    gui::TestApp app;
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto const& project = ws.read(app).projects().at(0).read(app);
    ASSERT_EQ(project.terminals().size(), 2u);
    auto first = project.terminals()[0].terminal.id();
    auto second = project.terminals()[1].terminal.id();
    auto pid = ws.read(app).projects()[0].id();

    auto const& tree = window.layout_snapshot();
    ASSERT_TRUE(tree.contains(gui::ElementId("project", pid)));
    auto a = tree.bounds_of(gui::ElementId("terminal", first));
    auto b = tree.bounds_of(gui::ElementId("terminal", second));
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(a->size.height, 28);
    EXPECT_FLOAT_EQ(b->origin.y - a->origin.y, 30);
    EXPECT_TRUE(tree.contains(gui::ElementId("new-terminal", pid)));
    EXPECT_TRUE(tree.contains("dashboard-header"));
    EXPECT_TRUE(tree.contains("floor"));

    // A click on the second row makes it the active terminal.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("terminal", second)));
    app.run_until_idle();
    EXPECT_EQ(ws.read(app).projects()[0].read(app).active(), 1u);

    // A click on the active project's row folds its list away.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("project", pid)));
    for (int i = 0; i < 20; ++i) {
        app.advance_clock(std::chrono::milliseconds(50));
        app.run_until_idle();
    }
    EXPECT_FALSE(ws.read(app).projects()[0].read(app).is_expanded());
    EXPECT_FALSE(window.layout_snapshot().contains(gui::ElementId("terminal", first)));

    // Idle shells only: a right-click closes the project at once, and the welcome screen follows.
    window.simulate_mouse_down(window.layout_snapshot().bounds_of(gui::ElementId("project", pid))->center(), gui::MouseButton::Right);
    app.run_until_idle();
    EXPECT_FALSE(window.window().has_prompt());
    EXPECT_TRUE(ws.read(app).projects().empty());
    EXPECT_TRUE(window.layout_snapshot().contains("welcome"));
    close(app, window);
}

// The text of the tooltip shown after the pointer rests on the element, or "" when none shows.
std::string tooltip_of(gui::TestApp& app, gui::TestWindow& window, char const* id)
{
    auto bounds = window.layout_snapshot().bounds_of(id);
    if (!bounds)
        return "";
    window.simulate_mouse_move({ 1, 1 });
    app.run_until_idle();
    window.simulate_mouse_move(bounds->center());
    app.advance_clock(gui::TOOLTIP_DELAY);
    auto const& layer = window.window().tooltips();
    if (!layer.is_shown() || !window.layout_snapshot().contains("tooltip"))
        return "";
    return gui::Entity<tip::Tip>(layer.view().slot()).read(app).text();
}

TEST_F(ChromeFixture, UpdateBadgeShowsWhatItWillDo)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    struct Case {
        update::Action action;
        char const* language;
        char const* tooltip;
    };
    Case cases[] = {
        { update::OpenDownloadPage { "https://dl.example.org/" }, "en", "Download TarvelCode 0.2.0" },
        { update::OpenDownloadPage { "https://dl.example.org/" }, "ja", "TarvelCode0.2.0をダウンロード" },
        { update::ReplaceAppImage { "/tmp/.T.AppImage.update", "/opt/T.AppImage" }, "en", "Update to 0.2.0 and restart" },
        { update::ReplaceAppImage { "/tmp/.T.AppImage.update", "/opt/T.AppImage" }, "zh-Hans", "更新到 0.2.0 并重启" },
    };
    for (auto const& c : cases) {
        i18n::set_language(c.language);
        app.app().set_global(update::Ready { "0.2.0", c.action });
        window.window().refresh_all();
        app.run_until_idle();
        // A round 24 px badge with the icon; what it does is its tooltip.
        auto bounds = window.layout_snapshot().bounds_of("update-ready");
        ASSERT_TRUE(bounds);
        EXPECT_EQ(bounds->size, (gui::Size { 24, 24 }));
        EXPECT_EQ(tooltip_of(app, window, "update-ready"), c.tooltip);
    }
    i18n::set_language("en");
    app.app().remove_global<update::Ready>();
    close(app, window);
}

TEST_F(ChromeFixture, SoundTogglesSayWhatAClickDoes)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    struct Case {
        char const* language;
        char const* music_off;
        char const* music_on;
        char const* hits_off;
        char const* hits_on;
    };
    Case cases[] = {
        { "en", "Turn music off", "Turn music on", "Turn tool hits off", "Turn tool hits on" },
        { "zh-Hans", "关闭音乐", "开启音乐", "关闭工具打击", "开启工具打击" },
        { "ja", "音楽をオフ", "音楽をオン", "ツールヒットをオフ", "ツールヒットをオン" },
    };
    for (auto const& c : cases) {
        i18n::set_language(c.language);
        window.window().refresh_all();
        app.run_until_idle();
        EXPECT_EQ(tooltip_of(app, window, "dash-music"), c.music_off);
        EXPECT_EQ(tooltip_of(app, window, "dash-sfx"), c.hits_off);
        for (char const* id : { "dash-music", "dash-sfx" }) {
            EXPECT_TRUE(window.simulate_click(gui::ElementId(id)));
            app.run_until_idle();
        }
        EXPECT_EQ(tooltip_of(app, window, "dash-music"), c.music_on);
        EXPECT_EQ(tooltip_of(app, window, "dash-sfx"), c.hits_on);
        for (char const* id : { "dash-music", "dash-sfx" }) {
            EXPECT_TRUE(window.simulate_click(gui::ElementId(id)));
            app.run_until_idle();
        }
    }
    i18n::set_language("en");
    close(app, window);
}

TEST_F(ChromeFixture, DashboardTabsSwitchAndSlide)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    auto ws = window.root<Workspace>();
    for (char const* id : { "tab-files", "tab-game", "tab-quorbs", "tab-git", "tab-ranks", "toggle-terminal", "dash-music", "dash-sfx" })
        EXPECT_TRUE(window.layout_snapshot().contains(id)) << id;
    EXPECT_FALSE(window.layout_snapshot().contains("update-ready"));

    struct Case {
        char const* id;
        state::Tab tab;
    };
    for (auto c : { Case { "tab-git", state::Tab::Git }, Case { "tab-files", state::Tab::Files }, Case { "tab-ranks", state::Tab::Ranks } }) {
        EXPECT_TRUE(window.simulate_click(gui::ElementId(c.id))) << c.id;
        app.run_until_idle();
        EXPECT_EQ(ws.read(app).tab(), c.tab) << c.id;
    }
    // Ranks hid the card; the toggle shows it again.
    EXPECT_FALSE(ws.read(app).card_open());
    EXPECT_TRUE(window.simulate_click(gui::ElementId("toggle-terminal")));
    app.run_until_idle();
    EXPECT_TRUE(ws.read(app).card_open());

    // The music toggle flips the saved flag.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("dash-music")));
    app.run_until_idle();
    EXPECT_FALSE(state::load().prefs.sound.music_on);
    EXPECT_FALSE(app.app().try_global<state::Prefs>()->sound.music_on);
    close(app, window);
}

TEST_F(ChromeFixture, SwitcherKeysOpenStepCancelAndCommit)
{
    save_projects(3);
    gui::TestApp app;
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto project = [&]() -> project::Project const& { return ws.read(app).projects()[0].read(app); };
    ASSERT_EQ(project().active(), 0u);

    // Escape means nothing to the switcher while it is closed.
    window.simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(ws.read(app).switcher().selected);

    window.simulate_keystrokes("alt-tab");
    app.advance_clock(std::chrono::milliseconds(200));
    app.run_until_idle();
    EXPECT_EQ(ws.read(app).switcher().selected, std::optional<size_t>(1));
    auto const& tree = window.layout_snapshot();
    ASSERT_TRUE(tree.contains("switcher"));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(tree.contains(gui::ElementId("switch", i))) << i;
    auto card = tree.bounds_of("switcher");
    EXPECT_FLOAT_EQ(card->size.width, 420);
    EXPECT_FLOAT_EQ(card->origin.y, 80);

    window.simulate_keystrokes("escape");
    app.run_until_idle();
    EXPECT_FALSE(ws.read(app).switcher().is_open());
    EXPECT_EQ(project().active(), 0u);

    // Alt+Shift+Tab from the first wraps to the last; releasing Alt switches.
    window.simulate_keystrokes("alt-shift-tab");
    app.run_until_idle();
    EXPECT_EQ(ws.read(app).switcher().selected, std::optional<size_t>(2));
    window.simulate_input(gui::ModifiersChangedEvent {});
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
    EXPECT_EQ(project().active(), 2u);
    EXPECT_FALSE(window.layout_snapshot().contains("switcher"));
    close(app, window);
}

TEST_F(ChromeFixture, DraggingTheLastProjectAboveTheFirstKeepsTheActiveOne)
{
    state::State saved;
    for (char const* name : { "one", "two", "three" }) {
        std::filesystem::create_directories(home.root() / name);
        state::ProjectState p;
        p.root = home.root() / name;
        p.panes = { std::string(name) + "-1-0" };
        p.next = 1;
        saved.projects.push_back(p);
    }
    saved.active = 1;
    ASSERT_TRUE(state::save(saved).is_ok());
    gui::TestApp app;
    app.app().set_reduce_motion(true);
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto names = [&] {
        std::vector<std::string> out;
        for (auto const& p : ws.read(app).projects())
            out.push_back(p.read(app).name());
        return out;
    };
    auto id_of = [&](size_t i) { return gui::ElementId("project", ws.read(app).projects()[i].id()); };
    ASSERT_EQ(ws.read(app).active(), 1u);
    auto first = *window.layout_snapshot().bounds_of(id_of(0));
    auto last = *window.layout_snapshot().bounds_of(id_of(2));

    window.simulate_mouse_down(last.center());
    app.run_until_idle();
    for (float y = last.center().y; y > first.origin.y; y -= 10) {
        window.simulate_mouse_move({ last.center().x, y }, gui::MouseButton::Left);
        app.run_until_idle();
    }
    window.simulate_mouse_up({ last.center().x, first.origin.y + 2 });
    for (int i = 0; i < 5; ++i)
        app.advance_clock(std::chrono::milliseconds(50));

    EXPECT_EQ(names(), (std::vector<std::string> { "three", "one", "two" }));
    EXPECT_EQ(ws.read(app).active(), 2u); // "two" is still the active project
    EXPECT_EQ(state::load().projects.at(0).root, home.root() / "three");
    EXPECT_FALSE(window.layout_snapshot().contains("drop-marker"));

    // Escape during a drag puts the row back, and the release that follows clicks nothing.
    first = *window.layout_snapshot().bounds_of(id_of(0));
    window.simulate_mouse_down(first.center());
    app.run_until_idle();
    for (float y = first.center().y; y < first.center().y + 60; y += 10) {
        window.simulate_mouse_move({ first.center().x, y }, gui::MouseButton::Left);
        app.run_until_idle();
    }
    window.simulate_keystrokes("escape");
    app.run_until_idle();
    window.simulate_mouse_up({ first.center().x, first.center().y + 60 });
    for (int i = 0; i < 5; ++i)
        app.advance_clock(std::chrono::milliseconds(50));
    EXPECT_EQ(names(), (std::vector<std::string> { "three", "one", "two" }));
    EXPECT_EQ(ws.read(app).active(), 2u);
    close(app, window);
}

// The card's resting place on a floor, from the stored shares.
gui::Bounds resting_card(gui::Bounds floor, state::CardRect card)
{
    float rw = std::clamp(card.w * (floor.size.width - 24), std::min(floor.size.width - 24, 360.0f), floor.size.width - 24);
    float rh = std::clamp(card.h * (floor.size.height - 24), std::min(floor.size.height - 24, 220.0f), floor.size.height - 24);
    return { { floor.origin.x + floor.size.width - 12 - rw, floor.origin.y + 12 }, { rw, rh } };
}

void expect_near(gui::Bounds a, gui::Bounds b, char const* what)
{
    EXPECT_NEAR(a.origin.x, b.origin.x, 0.5f) << what;
    EXPECT_NEAR(a.origin.y, b.origin.y, 0.5f) << what;
    EXPECT_NEAR(a.size.width, b.size.width, 0.5f) << what;
    EXPECT_NEAR(a.size.height, b.size.height, 0.5f) << what;
}

TEST_F(ChromeFixture, TerminalCardMaximizesResizesFoldsAndCloses)
{
    save_projects(2);
    gui::TestApp app;
    app.app().set_reduce_motion(true);
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto tree = [&] { return window.layout_snapshot(); };
    auto floor = *tree().bounds_of("floor");
    auto card = tree().bounds_of("terminal-card");
    ASSERT_TRUE(card);
    expect_near(*card, resting_card(floor, { 0.36f, 1.0f }), "resting");
    for (char const* id : { "card-header", "maximize-terminal", "fold-terminal", "close-terminal", "card-left", "card-bottom", "card-corner" })
        EXPECT_TRUE(tree().contains(id)) << id;
    // Each grip's cursor shows the way it resizes: the bottom-left corner both ways at once.
    std::pair<char const*, gui::CursorStyle> const cursors[] = { { "card-left", gui::CursorStyle::ResizeLeftRight },
        { "card-bottom", gui::CursorStyle::ResizeUpDown }, { "card-corner", gui::CursorStyle::ResizeUpRightDownLeft } };
    for (auto const& [grip, cursor] : cursors) {
        window.simulate_mouse_move(tree().bounds_of(grip)->center());
        app.run_until_idle();
        EXPECT_EQ(window.platform_window().cursor_style(), cursor) << grip;
    }
    window.simulate_mouse_move({ 1, 1 });
    app.run_until_idle();
    auto const& record = ws.read(app).projects()[0].read(app).terminals()[0];
    EXPECT_TRUE(tree().contains(gui::ElementId("card-program-", record.terminal.id())));

    // A single click on the header does nothing, a double click maximizes and saves.
    auto header = *tree().bounds_of("card-header");
    gui::Point on_header { header.origin.x + 60, header.center().y };
    window.simulate_click(on_header);
    app.run_until_idle();
    EXPECT_FALSE(ws.read(app).card_maximized());
    window.simulate_mouse_down(on_header, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_up(on_header, gui::MouseButton::Left, {}, 2);
    app.run_until_idle();
    EXPECT_TRUE(ws.read(app).card_maximized());
    EXPECT_TRUE(state::load().card_maximized);
    expect_near(*tree().bounds_of("terminal-card"), floor, "maximized");
    EXPECT_FALSE(tree().contains("card-left"));
    EXPECT_FALSE(tree().contains("card-corner"));
    EXPECT_TRUE(window.simulate_click(gui::ElementId("maximize-terminal")));
    app.run_until_idle();
    EXPECT_FALSE(state::load().card_maximized);
    expect_near(*tree().bounds_of("terminal-card"), resting_card(floor, { 0.36f, 1.0f }), "restored");

    // Each grip changes its own sizes, within the room, and the release saves them.
    struct Drag {
        char const* grip;
        gui::Point to; // relative to the floor's origin
        state::CardRect expected;
    };
    float room_w = floor.size.width - 24, room_h = floor.size.height - 24;
    Drag const drags[] = {
        { "card-left", { 200, 300 }, { (floor.size.width - 212) / room_w, 1.0f } },
        { "card-bottom", { 500, 400 }, { (floor.size.width - 212) / room_w, 388 / room_h } },
        { "card-corner", { 400, 250 }, { (floor.size.width - 412) / room_w, 238 / room_h } },
        // Past the right edge and above the top: the smallest card.
        { "card-corner", { floor.size.width + 50, -40 }, { 360 / room_w, 220 / room_h } },
        // Past the left edge: the whole room wide.
        { "card-left", { -80, 100 }, { 1.0f, 220 / room_h } },
    };
    for (auto const& d : drags) {
        auto grip = *tree().bounds_of(d.grip);
        gui::Point target { floor.origin.x + d.to.x, floor.origin.y + d.to.y };
        window.simulate_mouse_down(grip.center());
        app.run_until_idle();
        for (int i = 1; i <= 4; ++i) {
            float t = float(i) / 4;
            window.simulate_mouse_move({ grip.center().x + (target.x - grip.center().x) * t, grip.center().y + (target.y - grip.center().y) * t },
                gui::MouseButton::Left);
            app.run_until_idle();
        }
        EXPECT_TRUE(ws.read(app).card_resized()) << d.grip;
        window.simulate_mouse_up(target);
        app.run_until_idle();
        EXPECT_FALSE(ws.read(app).card_resized()) << d.grip;
        EXPECT_NEAR(ws.read(app).card().w, d.expected.w, 1e-4f) << d.grip;
        EXPECT_NEAR(ws.read(app).card().h, d.expected.h, 1e-4f) << d.grip;
        EXPECT_EQ(state::load().card, ws.read(app).card()) << d.grip;
        expect_near(*tree().bounds_of("terminal-card"), resting_card(floor, d.expected), d.grip);
    }

    // Fold from the header, back from the dashboard's toggle.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("fold-terminal")));
    app.run_until_idle();
    EXPECT_FALSE(ws.read(app).card_open());
    EXPECT_TRUE(state::load().card_folded);
    EXPECT_FALSE(tree().contains("terminal-card"));
    EXPECT_TRUE(window.simulate_click(gui::ElementId("toggle-terminal")));
    app.run_until_idle();
    EXPECT_TRUE(tree().contains("terminal-card"));

    // Close ends the active terminal.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("close-terminal")));
    app.run_until_idle();
    EXPECT_EQ(ws.read(app).projects()[0].read(app).terminals().size(), 1u);
    EXPECT_EQ(state::load().projects.at(0).panes.size(), 1u);
    close(app, window);
}

// Tab belongs to the program in a terminal; elsewhere it walks the focus, never onto the window's root.
TEST_F(ChromeFixture, TabStaysInTheTerminalAndWalksTheFocusElsewhere)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto terminal = ws.read(app).projects()[0].read(app).terminals()[0].terminal;
    terminal.update(app, [&](auto& t, auto&) { t.focus_handle().focus(window.window()); });
    app.run_until_idle();
    for (char const* keys : { "tab", "shift-tab" }) {
        window.simulate_keystrokes(keys);
        app.run_until_idle();
        EXPECT_TRUE(terminal.read(app).focus_handle().is_focused(window.window())) << keys;
    }
    window.window().blur();
    app.run_until_idle();
    std::vector<gui::FocusId> visited;
    for (int i = 0; i < 3; ++i) {
        window.simulate_keystrokes("shift-tab");
        app.run_until_idle();
        ASSERT_TRUE(window.window().focused());
        visited.push_back(*window.window().focused());
    }
    EXPECT_EQ(std::count(visited.begin(), visited.end(), ws.read(app).focus_handle().id()), 0);
    // Backwards from nothing: the last stop, the terminal, which then keeps Tab.
    EXPECT_EQ(visited.front(), terminal.read(app).focus_handle().id());
    close(app, window);
}

// While the card folds, its terminal no longer takes the mouse.
TEST_F(ChromeFixture, AFoldingCardBlocksThePointer)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    auto ws = window.root<Workspace>();
    auto terminal = ws.read(app).projects()[0].read(app).terminals()[0].terminal;
    EXPECT_TRUE(window.simulate_click(gui::ElementId("fold-terminal")));
    app.advance_clock(std::chrono::milliseconds(16));
    app.run_until_idle();
    auto card = window.layout_snapshot().bounds_of("terminal-card");
    ASSERT_TRUE(card) << "the card is still on its way";
    window.window().blur();
    window.simulate_click(card->center());
    app.run_until_idle();
    EXPECT_FALSE(terminal.read(app).focus_handle().is_focused(window.window()));
    for (int i = 0; i < 40; ++i) {
        app.advance_clock(std::chrono::milliseconds(16));
        app.run_until_idle();
    }
    EXPECT_FALSE(window.layout_snapshot().contains("terminal-card"));
    close(app, window);
}

// The share of the floor the open card covers goes to every terminal's meadow
// and game view and to the reader and git page, so their content stays clear of it.
TEST_F(ChromeFixture, CardCoverKeepsTheViewsClearOfTheCard)
{
    save_projects(2);
    gui::TestApp app;
    app.app().set_reduce_motion(true);
    auto window = open(app);
    auto ws = window.root<Workspace>();
    EXPECT_TRUE(window.simulate_click(gui::ElementId("tab-quorbs")));
    app.run_until_idle();
    app.run_until_idle();
    auto floor = *window.layout_snapshot().bounds_of("floor");
    auto card = *window.layout_snapshot().bounds_of("terminal-card");
    float cover = chrome::card_cover(floor.size.width, 0.36f);
    ASSERT_GT(cover, 0.2f);
    auto const& project = ws.read(app).projects()[0].read(app);
    for (auto const& record : project.terminals()) {
        EXPECT_NEAR(record.meadow.read(app).cover(), cover, 1e-6f);
        EXPECT_NEAR(record.game.read(app).covered(), cover, 1e-6f);
    }
    EXPECT_NEAR(project.reader().read(app).header_inset(), cover * floor.size.width, 1e-3f);
    EXPECT_NEAR(project.git_view().read(app).right_inset(), cover * floor.size.width, 1e-3f);

    // The hive and garden sit in the middle of what the card leaves free.
    auto const& meadow = project.active_record()->meadow.read(app);
    ASSERT_TRUE(*meadow.bounds());
    auto view = meadow::fit_view(**meadow.bounds(), window.window().scale_factor(), meadow.cover());
    float centre = view.to_window(112, 12.8f).x;
    EXPECT_LT(centre, card.origin.x - 100);
    EXPECT_NEAR(centre, floor.origin.x + (card.origin.x - 12 - floor.origin.x) / 2, 40);

    // Folded, nothing is covered.
    EXPECT_TRUE(window.simulate_click(gui::ElementId("fold-terminal")));
    app.run_until_idle();
    for (auto const& record : ws.read(app).projects()[0].read(app).terminals())
        EXPECT_EQ(record.meadow.read(app).cover(), 0.0f);
    EXPECT_EQ(ws.read(app).projects()[0].read(app).reader().read(app).header_inset(), 0.0f);
    close(app, window);
}

TEST(ChromeRules, CardCoverAndSlideDirection)
{
    struct Case {
        float floor;
        float card_w;
        float cover;
    };
    Case const cases[] = {
        { 300, 0.36f, (276.0f + 12) / 300 }, // less than 360 usable: the card takes it all
        { 1224, 0.36f, 444.0f / 1224 },      // 432 px wide plus the 12 px margin
        { 0, 0.5f, 0.5f },                   // not measured yet: the stored share
        { 1000, 1.0f, 0.988f },             // the whole usable width
    };
    for (auto const& c : cases)
        EXPECT_NEAR(chrome::card_cover(c.floor, c.card_w), c.cover, 1e-5f) << c.floor;
    EXPECT_EQ(chrome::slide_direction(state::Tab::Git, state::Tab::Files), 1);
    EXPECT_EQ(chrome::slide_direction(state::Tab::Files, state::Tab::Git), -1);
    EXPECT_EQ(chrome::slide_direction(state::Tab::Git, state::Tab::Git), 1);
}

TEST(ChromeRules, SwitcherHintNamesTheDefaultKeysAndTheLinuxModifier)
{
    std::uint8_t language = i18n::ui_language;
    char const* expected[] = {
        "Alt+Tab next · Alt+Shift+Tab back · release Alt to switch · Esc cancel",
        "Alt+Tab 下一个 · Alt+Shift+Tab 上一个 · 松开 Alt 切换 · Esc 取消",
        "Alt+Tabで次へ · Alt+Shift+Tabで前へ · Altを離して切り替え · Escでキャンセル",
    };
    for (std::uint8_t l = 0; l < 3; ++l) {
        i18n::ui_language = l;
        EXPECT_EQ(chrome::switcher_hint(), expected[l]) << int(l);
    }
    i18n::ui_language = language;
}

}
