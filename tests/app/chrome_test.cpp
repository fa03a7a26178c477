// The workspace chrome in a headless window: the welcome screen, the sidebar's
// project and terminal rows over real shells, the dashboard tabs, the switcher
// keys and overlay, and the floor's geometry rules.

#include <thread>

#include <gtest/gtest.h>

#include "app/shell/actions.h"
#include "app/chrome/chrome.h"
#include "app/shell/keymap.h"
#include "app/shell/state.h"
#include "chrome_saved_state.h"
#include "gui/test_app.h"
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

TEST_F(ChromeFixture, UpdateBadgeShowsWhatItWillDo)
{
    save_projects(1);
    gui::TestApp app;
    auto window = open(app);
    auto width = [&](update::Action action) {
        app.app().set_global(update::Ready { "0.2.0", std::move(action) });
        window.window().refresh();
        app.run_until_idle();
        auto bounds = window.layout_snapshot().bounds_of("update-ready");
        return bounds ? bounds->size.width : 0.f;
    };
    // The label beside the icon, longer for the restart than for the download page.
    float download = width(update::OpenDownloadPage { "https://dl.example.org/" });
    float restart = width(update::ReplaceAppImage { "/tmp/.T.AppImage.update", "/opt/T.AppImage" });
    EXPECT_GT(download, 24 + 60);
    EXPECT_NE(download, restart);
    app.app().remove_global<update::Ready>();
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
    state::save(saved);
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

TEST(ChromeRules, SwitcherHintNamesTheDefaultKeys)
{
    EXPECT_EQ(chrome::switcher_hint(), "Alt+Tab next · Alt+Shift+Tab back · release ⌥ to switch · Esc cancel");
}

}
