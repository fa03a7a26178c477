// Every view of the composed workspace at its default size, in each language and
// appearance, read as a person reads it: no text line is cut off without an
// ellipsis, none ends inside a word, none is drawn over another text or under
// a fill drawn after it. The window is driven with real X input; the shots go
// to /tmp/tarvel-layout-<language>-<appearance>-<view>.png.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game/view_texts.h"
#include "app/shell/actions.h"
#include "app/kit/theme.h"
#include "chrome_saved_state.h"
#include "gui/gui.h"
#include "texts/i18n.h"
#include "texts/messages.h"

#include "app/support/window_run.h"
#include "app/support/workspace_window.h"
#include "app/support/xdo.h"

namespace layout_check {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string where(gui::Bounds b)
{
    return "(" + std::to_string(int(b.origin.x)) + "," + std::to_string(int(b.origin.y)) + " " + std::to_string(int(b.size.width)) + "×" + std::to_string(int(b.size.height)) + ")";
}

// Both sides overlap by more than antialiasing would.
bool meet(gui::Bounds a, gui::Bounds b)
{
    auto i = a.intersect(b);
    return i.size.width > 2 && i.size.height > 2;
}

bool holds(gui::Bounds outer, gui::Bounds inner)
{
    return outer.origin.x <= inner.origin.x + 0.5f && outer.origin.y <= inner.origin.y + 0.5f && outer.right() >= inner.right() - 0.5f && outer.bottom() >= inner.bottom() - 0.5f;
}

// What reads wrong in the frame the window drew last. An opaque fill drawn
// later over the whole of a text hides it on purpose (a dialog, a menu); a
// control's over part of it covers letters.
std::vector<std::string> faults(gui::Window& w, std::vector<std::string> const& may_give_way)
{
    std::vector<std::string> out;
    auto const& texts = w.drawn_texts();
    auto const& fills = w.drawn_fills();
    auto hidden_between = [&](size_t after, size_t before, gui::Bounds area) {
        return std::any_of(fills.begin(), fills.end(), [&](gui::DrawnFill const& f) { return f.order > after && f.order < before && holds(f.box, area); });
    };
    for (auto const& t : texts) {
        auto seen = t.box.intersect(t.clip);
        if (seen.size.width <= 0 || seen.size.height <= 0 || hidden_between(t.order, SIZE_MAX, seen))
            continue;
        // Rows scrolled half out of a list are cut at their top or bottom on purpose; a line
        // cut at its side lost letters.
        bool cut = seen.size.height >= t.box.size.height / 2 && (t.box.origin.x < t.clip.origin.x - 1 || t.box.right() > t.clip.right() + 1);
        if (cut && !t.ellipsized)
            out.push_back("cut without an ellipsis: \"" + t.text + "\" " + where(t.box) + " in " + where(t.clip));
        // At the default size the program's own texts have their room; a name or a
        // title in a narrow column gives way.
        auto stem = t.text.substr(0, t.text.size() - std::min<size_t>(t.text.size(), 3));
        bool may = std::any_of(may_give_way.begin(), may_give_way.end(), [&](std::string const& s) { return s.starts_with(stem); });
        if (t.ellipsized && !may)
            out.push_back("ellipsized: \"" + t.text + "\" " + where(t.box));
        if (t.broken)
            out.push_back("ends inside a word: \"" + t.text + "\" " + where(t.box));
        // A control or a row drawn into a label; a dialog or menu over part of the page is
        // meant, and so is what lies on that dialog.
        auto on_a_panel = [&](gui::DrawnFill const& f) {
            return std::any_of(fills.begin(), fills.end(), [&](gui::DrawnFill const& g) { return g.order > t.order && g.order < f.order && meet(g.box, seen) && holds(g.box, f.box); });
        };
        for (auto const& f : fills) {
            if (f.order > t.order && f.box.size.height <= 4 * t.box.size.height && meet(seen, f.box) && !on_a_panel(f)) {
                out.push_back("partly under a later fill: \"" + t.text + "\" " + where(t.box) + " by " + where(f.box));
                break;
            }
        }
        for (auto const& u : texts) {
            auto both = seen.intersect(u.box.intersect(u.clip));
            if (u.order > t.order && meet(both, both) && !hidden_between(t.order, u.order, both))
                out.push_back("over another text: \"" + t.text + "\" " + where(t.box) + " and \"" + u.text + "\" " + where(u.box));
        }
    }
    return out;
}

class LayoutCheck : public ::testing::TestWithParam<char const*> {
protected:
    void SetUp() override
    {
        if (!xdo::available())
            GTEST_SKIP() << "xdotool is missing";
        if (!gui::Platform::sdl())
            GTEST_SKIP() << "needs a display";
        home.env().set("SHELL", "/bin/sh");
        home.env().set("ENV", "");
        make_project();
    }
    void TearDown() override
    {
        theme::theme_is_dark = 0;
        i18n::set_language("en");
    }

    // A repository with a picture, a markdown note and source in two commits.
    void make_project()
    {
        root = home.root() / "tarvel-demo";
        fs::create_directories(root / "src");
        home.write(root / NOTES, "# Notes\n\nA first paragraph that says what the project is for, long enough to wrap across the reader.\n\n```\nint x = 1;\n```\n");
        home.write(root / "src" / "main.cpp", "int main()\n{\n    return 0;\n}\n");
        gui::CapturedImage picture;
        picture.width = 64;
        picture.height = 48;
        picture.rgba.assign(size_t(64 * 48 * 4), 0xC0);
        ASSERT_TRUE(gui::write_png(picture, root / "pixel.png").is_ok());
        std::string git = "cd '" + root.string() + "' && git -c user.name=Ada -c user.email=ada@example.com ";
        ASSERT_EQ(std::system(("cd '" + root.string() + "' && git init -q -b main && git add " + NOTES + "").c_str()), 0);
        ASSERT_EQ(std::system((git + "commit -qm '" + SUBJECTS[0] + "' && git add -A && " + git + "commit -qm '" + SUBJECTS[1] + "'").c_str()), 0);
        // And one change not committed, for the Changes page.
        home.write(root / "src" / "main.cpp", "int main()\n{\n    return 1;\n}\n");
        chrome_test::save_project(root, 1);
    }

    // Walks every view in one program start and records what reads wrong in each.
    void visit(std::string const& language, bool dark)
    {
        i18n::set_language(language);
        theme::theme_is_dark = dark ? 1 : 0;
        home.env().set("QUORBS_APPEARANCE", dark ? "dark" : "light");
        auto platform = gui::Platform::sdl();
        ASSERT_TRUE(platform);
        std::string prefix = "/tmp/tarvel-layout-" + language.substr(0, 2) + "-" + (dark ? "dark" : "light") + "-";
        std::string xid;
        std::vector<window_run::Step> steps;
        auto has = [](gui::ElementId id) { return [id](gui::App&, gui::Window& w) { return w.layout_snapshot().contains(id); }; };
        auto click = [&xid](gui::ElementId id, int button = 1) {
            return [&xid, id, button](gui::App&, gui::Window& w) {
                auto b = w.layout_snapshot().bounds_of(id);
                ASSERT_TRUE(b) << id.name;
                auto at = b->center();
                xdo::run({ "mousemove", "--window", xid, "--sync", xdo::coord(at.x), xdo::coord(at.y), "click", std::to_string(button) });
            };
        };
        // Once `ready` holds and the frames after it are drawn, the view is read.
        auto check = [&](std::string view, window_run::Until ready) {
            steps.push_back({ 1, ready, {} });
            steps.push_back({ 4, ready, [this, view, prefix, dark](gui::App&, gui::Window& w) {
                                 (void)window_run::capture(w, prefix + view + ".png");
                                 for (auto& f : faults(w, may_give_way(view)))
                                     found.push_back(std::string(dark ? "dark " : "light ") + view + ": " + f);
                             } });
        };
        auto act = [&](window_run::Until ready, window_run::Act a) { steps.push_back({ 1, std::move(ready), std::move(a) }); };

        act(has("tab-files"), [&xid](gui::App&, gui::Window& w) {
            w.keep_drawn(true);
            xid = xdo::own_window();
        });
        act({}, click("tab-files"));
        act(has(gui::ElementId("tree-row", 2)), {});
        act({}, click(gui::ElementId("tree-row", 2)));
        check("reader-picture", has("reader-image"));
        act({}, click(gui::ElementId("tree-row", 1)));
        check("reader-markdown", [](gui::App&, gui::Window& w) { return w.layout_snapshot().contains("reader-body") && !w.layout_snapshot().contains("reader-image"); });
        act({}, click(gui::ElementId("tree-row", 1), 3));
        check("tree-menu", has("tree-menu"));
        act({}, [&xid](gui::App&, gui::Window&) { xdo::run({ "key", "--window", xid, "Escape" }); });
        act([](gui::App&, gui::Window& w) { return !w.layout_snapshot().contains("tree-menu"); }, click("tab-game"));
        check("game", has(gui::ElementId("game-mode", 0)));
        act({}, click("tab-git"));
        act(has(gui::ElementId("commit", 0)), click(gui::ElementId("commit", 0)));
        check("git-history", has(gui::ElementId("commit-file", 0)));
        act({}, click("git-changes"));
        check("git-changes", has("changes-pane"));
        act({}, click("tab-ranks"));
        check("ranks", has("ranks-panel"));
        act({}, click("tab-quorbs"));
        check("quorbs", [](gui::App&, gui::Window& w) { return !w.layout_snapshot().contains("ranks-panel"); });
        // The header as it stands while a terminal has the keys: its hints name Shift.
        act({}, [click](gui::App& app, gui::Window& w) {
            if (!workspace_window::workspace_of(w).card_open())
                click("toggle-terminal")(app, w);
        });
        act([](gui::App&, gui::Window& w) { return workspace_window::workspace_of(w).card_open() && w.layout_snapshot().contains("terminal-card"); }, click("terminal-card"));
        check("terminal", [](gui::App&, gui::Window& w) { return workspace_window::first_terminal(w).focus_handle().is_focused(w); });
        act({}, [](gui::App&, gui::Window& w) { w.dispatch_action(workspace::OpenSettings {}); });
        for (size_t page = 0; page < i18n::PREFERENCE_PAGES.size(); ++page) {
            act(has(gui::ElementId("pref-nav", page)), click(gui::ElementId("pref-nav", page)));
            check("settings-" + std::to_string(page), has(gui::ElementId("pref-nav", page)));
        }
        window_run::Options options;
        options.limit = 20s;
        EXPECT_TRUE(window_run::run(*platform, [](gui::App& app) -> gui::Window& { return workspace_window::open_workspace(app, true); }, std::move(steps), options));
    }

    // What may end in an ellipsis: the fixture's own names, the game header's session
    // line (it holds a session's title and gives way to the counters) and the reader's
    // caption beside a long file name.
    std::vector<std::string> may_give_way(std::string const& view) const
    {
        std::vector<std::string> out { NOTES, "src/main.cpp", SUBJECTS[0], SUBJECTS[1], std::string(i18n::pick(game::texts::WAITING)) };
        if (view.starts_with("reader") || view == "tree-menu")
            out.push_back("Markdown · ");
        return out;
    }

    // Long enough that the reader's header is tight beside its Preview and Source tabs.
    static constexpr char const* NOTES = "meeting-notes-for-the-whole-team.md";
    static constexpr char const* SUBJECTS[2] = { "Start the notes", "Add the picture and the program" };
    test_env::TempHome home;
    fs::path root;
    std::vector<std::string> found;
};

TEST_P(LayoutCheck, EveryViewReadsWholeInBothAppearances)
{
    for (bool dark : { false, true })
        visit(GetParam(), dark);
    for (auto const& f : found)
        ADD_FAILURE() << GetParam() << ": " << f;
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutCheck, ::testing::Values("en", "zh-Hans", "ja"), [](auto const& info) { return std::string(info.param).substr(0, 2); });

}
