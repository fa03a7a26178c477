#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "app/shell/startup.h"
#include "state_env.h"

namespace fs = std::filesystem;

namespace {

// A program directory with the main executable and its `quorbs` sibling.
struct ToolLink : test_env::TempHome {
    ToolLink()
    {
        env().set("APPIMAGE", std::nullopt);
        write(exe(), "main program");
        write(sibling(), "#!/bin/sh\necho quorbs\n");
        fs::permissions(sibling(), fs::perms(0755));
    }
    fs::path exe() const { return root() / "prog" / "tarvel-quorbs"; }
    fs::path sibling() const { return root() / "prog" / "quorbs"; }
    fs::path dest() const { return data() / "bin" / "quorbs"; }
    void link() { app::link_quorbs_tool(exe(), data()); }
    // `codex` in the same folder is the tool under another name.
    bool codex_is_the_tool() const
    {
        std::error_code ec;
        return fs::read_symlink(data() / "bin" / "codex", ec) == "quorbs" && fs::equivalent(data() / "bin" / "codex", dest(), ec);
    }
    bool links_to_sibling() const
    {
        std::error_code ec;
        return fs::is_symlink(fs::symlink_status(dest())) && fs::read_symlink(dest(), ec) == sibling();
    }
};

}

TEST(ToolLink, LinksWhateverWasThere)
{
    enum class Before { Missing, OtherLink, RegularFile, Directory };
    for (auto before : { Before::Missing, Before::OtherLink, Before::RegularFile, Before::Directory }) {
        ToolLink t;
        fs::create_directories(t.data() / "bin");
        if (before == Before::OtherLink)
            fs::create_symlink(t.root() / "old" / "quorbs", t.dest());
        if (before == Before::RegularFile) {
            t.write(t.dest(), "stale copy");
            t.write(t.data() / "bin" / "codex", "stale copy");
        }
        if (before == Before::OtherLink)
            fs::create_symlink(t.root() / "old" / "codex", t.data() / "bin" / "codex");
        if (before == Before::Directory)
            fs::create_directories(t.dest());
        t.link();
        if (before == Before::Directory) {
            // A directory in the way is not removed; nothing else is harmed.
            EXPECT_TRUE(fs::is_directory(t.dest()));
            continue;
        }
        EXPECT_TRUE(t.links_to_sibling()) << int(before);
        EXPECT_TRUE(t.codex_is_the_tool()) << int(before);
        EXPECT_EQ(t.read(t.dest()), "#!/bin/sh\necho quorbs\n");
    }
}

TEST(ToolLink, RightLinkIsLeftAlone)
{
    ToolLink t;
    t.link();
    ASSERT_TRUE(t.links_to_sibling());
    auto before = fs::symlink_status(t.dest()).type();
    struct stat st_before {};
    ::lstat(t.dest().c_str(), &st_before);
    t.link();
    struct stat st_after {};
    ::lstat(t.dest().c_str(), &st_after);
    EXPECT_EQ(st_before.st_ino, st_after.st_ino);
    EXPECT_EQ(fs::symlink_status(t.dest()).type(), before);
}

TEST(ToolLink, AppImageCopies)
{
    enum class Before { Missing, LinkToSibling, SameSizeFile, OtherSizeFile };
    for (auto before : { Before::Missing, Before::LinkToSibling, Before::SameSizeFile, Before::OtherSizeFile }) {
        ToolLink t;
        // Set but empty still means an AppImage.
        t.env().set("APPIMAGE", "");
        fs::create_directories(t.data() / "bin");
        auto same_size = std::string(fs::file_size(t.sibling()), 'x');
        if (before == Before::LinkToSibling)
            fs::create_symlink(t.sibling(), t.dest());
        if (before == Before::SameSizeFile)
            t.write(t.dest(), same_size);
        if (before == Before::OtherSizeFile)
            t.write(t.dest(), "short");
        t.link();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.dest()))) << int(before);
        auto expected = before == Before::SameSizeFile ? same_size : t.read(t.sibling());
        EXPECT_EQ(t.read(t.dest()), expected) << int(before);
        EXPECT_TRUE(t.codex_is_the_tool()) << int(before);
        if (before != Before::SameSizeFile) {
            EXPECT_EQ(fs::status(t.dest()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        }
    }
}

TEST(ToolLink, MissingSiblingPrintsOneLine)
{
    ToolLink t;
    fs::remove(t.sibling());
    ::testing::internal::CaptureStderr();
    t.link();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tarvel-quorbs: no `quorbs` next to " + t.exe().string() + "; build the whole workspace\n");
    EXPECT_FALSE(fs::exists(t.data() / "bin"));
}

TEST(ToolLink, DataDirectoryIsCreated)
{
    ToolLink t;
    auto deep = t.root() / "a" / "b";
    app::link_quorbs_tool(t.exe(), deep);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(deep / "bin" / "quorbs", ec), t.sibling());
}

TEST(Terminfo, LookupDirectories)
{
    struct Case {
        char const* sub;       // where the fixture puts the entry
        char const* variable;  // which variable names the fixture directory
        bool found;
    };
    Case const cases[] = {
        { "t", "TERMINFO", true },
        { "74", "TERMINFO", true },
        { "T", "TERMINFO", false },
        { "t", "TERMINFO_DIRS", true },
        { "share/terminfo/74", "PREFIX", true },
        { "lib/terminfo/t", "PREFIX", true },
        { "terminfo/t", "PREFIX", false },
        { ".terminfo/t", "HOME", true },
    };
    for (auto const& c : cases) {
        test_env::TempHome home;
        for (char const* v : { "TERMINFO", "TERMINFO_DIRS", "PREFIX" })
            home.env().set(v, std::nullopt);
        auto fixture = home.root() / "ti";
        home.write(fixture / c.sub / "tarvel-test-term", "entry");
        std::string value = fixture.string();
        if (std::string_view(c.variable) == "TERMINFO_DIRS")
            value = "/nonexistent::" + value;
        home.env().set(c.variable, value);
        EXPECT_EQ(app::terminfo_exists("tarvel-test-term"), c.found) << c.sub << " via " << c.variable;
    }
}

TEST(Terminfo, TerminfoReplacesTheHomeDirectory)
{
    test_env::TempHome home;
    home.write(home.home() / ".terminfo" / "t" / "tarvel-test-term", "entry");
    home.env().set("TERMINFO", (home.root() / "empty").string());
    home.env().set("TERMINFO_DIRS", std::nullopt);
    home.env().set("PREFIX", std::nullopt);
    EXPECT_FALSE(app::terminfo_exists("tarvel-test-term"));
}

TEST(Terminfo, TerminalEnvironment)
{
    test_env::TempHome home;
    home.env().set("TERM", "dumb");
    home.env().set("COLORTERM", std::nullopt);
    app::set_terminal_env();
    EXPECT_STREQ(std::getenv("TERM"), "xterm-256color");
    EXPECT_STREQ(std::getenv("COLORTERM"), "truecolor");
}

TEST(WindowSize, FromThePrimaryDisplay)
{
    struct Case {
        gui::Bounds display;
        app::WindowSize expected;
    };
    Case const cases[] = {
        { { {}, { 1920, 1080 } }, { 1152, 0.72f * 1080 } },
        { { {}, { 3840, 2160 } }, { 2200, 1300 } },
        { { {}, { 1280, 2400 } }, { 768, 1300 } },
        // A display left of or above the primary origin counts the same.
        { { { -1920, -200 }, { 1920, 1080 } }, { 1152, 0.72f * 1080 } },
        // No output information: what SDL gives without a display, or for an output without a mode yet.
        { {}, { 2200, 1300 } },
        { { {}, { 0, 1080 } }, { 2200, 1300 } },
        { { {}, { 1920, 0 } }, { 2200, 1300 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(app::window_size(c.display), c.expected) << c.display.size.width << "x" << c.display.size.height;
    EXPECT_NEAR(app::window_size({ {}, { 1920, 1080 } }).height, 777.6f, 1e-3);
}
