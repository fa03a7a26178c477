// The Game tab in a real window under Xvfb over a feed fed with trace lines:
// the mode picker, the HUD with its counters and four cards, and the detail
// panel opening and closing. Screenshots go to /tmp/tarvel-game-view-*.png.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/kit/assets.h"
#include "app/feed/feed.h"
#include "app/kit/fonts.h"
#include "app/game/view.h"
#include "app/kit/theme.h"
#include "base/fs.h"
#include "gui/gui.h"

#include "app/support/window_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct FeedHolder {
    std::shared_ptr<feed::Feed> feed;
    feed::Feed const& model() const { return *feed; }
};

struct Stage {
    gui::Entity<game::GameView> view;
    gui::AnyElement render(gui::Window&, gui::Context<Stage>&)
    {
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(view);
        return root;
    }
};

struct TraceDir {
    fs::path root = fs::temp_directory_path() / ("tarvel-game-window-" + std::to_string(::getpid()));
    fs::path hive = root / "hive";
    fs::path project = root / "project";
    int next = 0;
    TraceDir()
    {
        fs::remove_all(root);
        fs::create_directories(hive);
        fs::create_directories(project);
    }
    ~TraceDir() { fs::remove_all(root); }
    void call(std::string const& tool, std::string const& file, std::int64_t ago_ms)
    {
        std::ofstream(hive / "trace.jsonl", std::ios::app) << R"({"at":)" << base::unix_millis() - ago_ms << R"(,"cli":"claude","tool":")" << tool
                                                           << R"(","path":")" << (project / file).string() << R"(","id":"c)" << next++ << "\"}\n";
    }
};

class GameViewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QUORBS_HOME", (dir.root / "home").c_str(), 1);
        auto p = gui::Platform::sdl();
        if (!p)
            GTEST_SKIP() << p.error();
        platform = std::move(*p);
        // Six minutes of calls, busier lately.
        char const* files[] = { "src/main.rs", "src/lexer.rs", "src/parser.rs", "README.md", "tests/parse.rs" };
        char const* tools[] = { "Read", "Edit", "Read", "Grep", "Read", "Write" };
        for (int i = 0; i < 60; ++i)
            dir.call(tools[i % 6], files[(i * 7) % 5], 350'000 - i * i * 95);
    }
    void TearDown() override { theme::theme_is_dark = 0; }

    std::vector<gui::CapturedImage> capture(std::string const& name, bool dark, std::vector<std::function<void(gui::App&)>> steps)
    {
        theme::theme_is_dark = dark ? 1 : 0;
        std::vector<window_run::Act> acts;
        for (auto& s : steps)
            acts.push_back([s](gui::App& app, gui::Window&) { s(app); });
        return window_run::shots_around(platform,
            [&](gui::App& app) -> gui::Window& {
                window_run::use_canvas_assets(app);
                model = std::make_shared<feed::Feed>(dir.hive, dir.project);
                feed = app.new_entity<FeedHolder>([&] { return FeedHolder { model }; });
                view = game::GameView::create(feed, app);
                shown = &window_run::open<Stage>(app, { 1280, 768 }, [&](gui::Context<Stage>&) { return Stage { view }; });
                // The first notification syncs the view without replaying the calls above.
                feed.update(app, [](FeedHolder&, gui::Context<FeedHolder>& cx) { cx.notify(); });
                return *shown;
            },
            "/tmp/tarvel-game-view-" + name, std::move(acts), 6, 20);
    }

    void open(gui::App& app, game::CardKind kind)
    {
        view.update(app, [&](game::GameView& g, gui::Context<game::GameView>& cx) { g.open_detail(kind, *shown, cx); });
    }

    TraceDir dir;
    std::unique_ptr<gui::Platform> platform;
    std::shared_ptr<feed::Feed> model;
    gui::Entity<FeedHolder> feed;
    gui::Entity<game::GameView> view;
    gui::Window* shown = nullptr;
};

int luminance(gui::CapturedImage const& image, int x, int y)
{
    auto px = image.pixel(x, y);
    return (px[0] + px[1] + px[2]) / 3;
}

}

TEST_F(GameViewWindow, HudCardsPickerAndDetail)
{
    std::optional<game::CardKind> opened;
    std::optional<game::CardKind> after_close;
    size_t queued = 0;
    auto images = capture("dark", true,
        { [&](gui::App& app) {
             // New calls after the sync join the queue and go on stage.
             dir.call("Bash", "run.sh", 0);
             dir.call("Grep", "src", 0);
             model->update(true, static_cast<std::uint64_t>(base::unix_seconds()), {});
             feed.update(app, [](FeedHolder&, gui::Context<FeedHolder>& cx) { cx.notify(); });
             queued = view.read(app).show().queue().size() + (view.read(app).show().current() ? 1 : 0);
             open(app, game::CardKind::Rate);
             opened = view.read(app).open_card();
         },
            [&](gui::App& app) {
                view.update(app, [](game::GameView& g, gui::Context<game::GameView>& cx) { g.close_detail(cx); });
            },
            [&](gui::App& app) { after_close = view.read(app).open_card(); } });
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(opened, std::optional<game::CardKind>(game::CardKind::Rate));
    EXPECT_FALSE(after_close);

    // The floor is the dark floor colour in the corner, where no game draws.
    auto const& hud = images[0];
    auto px = hud.pixel(3, 3);
    EXPECT_NEAR(px[0], 0x0F, 3);
    EXPECT_NEAR(px[1], 0x0E, 3);
    // The picker card sits centred at the top and the cards along the bottom: lighter than the floor.
    EXPECT_GT(luminance(hud, 640, 16), luminance(hud, 3, 3));
    EXPECT_GT(luminance(hud, 300, 740), luminance(hud, 3, 3));
    // The detail panel covers the middle and the picker keeps its place; once closed it is gone.
    EXPECT_NE(luminance(images[1], 640, 600), luminance(hud, 640, 600));
    EXPECT_NEAR(luminance(images[3], 640, 16), luminance(hud, 640, 16), 2);
    EXPECT_NEAR(luminance(images[3], 300, 740), luminance(hud, 300, 740), 2);
}

TEST_F(GameViewWindow, LightAppearance)
{
    auto images = capture("light", false, {});
    ASSERT_EQ(images.size(), 1u);
    auto px = images[0].pixel(3, 3);
    EXPECT_NEAR(px[0], 0xFC, 3);
    EXPECT_NEAR(px[1], 0xFA, 3);
    // The cards' text is dark on the light floor.
    int darkest = 255;
    for (int x = 20; x < 300; ++x)
        darkest = std::min(darkest, luminance(images[0], x, 655));
    EXPECT_LT(darkest, 140);
}
