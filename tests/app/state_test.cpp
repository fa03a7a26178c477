/*
 * Checks how the program's state goes to and from state.json: the exact text, the forms parsing
 * takes and refuses, damaged or unreadable files, and saves staged for later. Most tests build a
 * TempHome first, because load() and save() find the file through the environment, then compare
 * whole State values or the raw file. Some call parse() and print() directly and need no disk. The
 * last tests stage states and use the active number as a version to tell which one was written or
 * loaded.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/shell/state.h"
#include "base/utf8.h"
#include "state_env.h"

namespace fs = std::filesystem;

namespace {

// Compared byte for byte, so key order, two-space indents and the missing final newline all count.
// The start_tab and lang preferences are absent because an unset optional is left out, not written
// as null.
std::string const DEFAULT_TEXT = R"({
  "projects": [],
  "active": 0,
  "card_folded": false,
  "card": {
    "w": 0.36,
    "h": 1.0
  },
  "card_maximized": false,
  "tab": "game",
  "game_mode": "westworld",
  "prefs": {
    "restore_project": true,
    "card_start": "remember",
    "reduce_motion": false,
    "sound": {
      "master": 0.6,
      "music": 0.7,
      "sfx": 0.8,
      "mute": false,
      "music_on": true,
      "sfx_on": true,
      "background": "duck"
    }
  }
})";

// The iterator throws when the folder does not exist, so callers write state.json there first.
// Directory order is unspecified; the tests rely on the count, or on the only element.
std::vector<fs::path> corrupt_copies(fs::path const& dir)
{
    std::vector<fs::path> out;
    for (auto const& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("state.json.corrupt-"))
            out.push_back(entry.path());
    }
    return out;
}

}

TEST(State, NoFileGivesDefaultsAndSavesThemExactly)
{
    test_env::TempHome home;
    auto loaded = state::load();
    EXPECT_EQ(loaded, state::State {});
    EXPECT_EQ(loaded.tab, state::Tab::Game);
    EXPECT_FLOAT_EQ(loaded.card.w, 0.36f);
    EXPECT_EQ(loaded.prefs.sound.background, state::Background::Duck);

    (void)state::save(loaded);
    EXPECT_EQ(home.read(home.data() / "state.json"), DEFAULT_TEXT);
    EXPECT_EQ(state::load(), loaded);

    // The same state again leaves the file as it is, time and all; a change is written.
    auto file = home.data() / "state.json";
    struct stat first { };
    ASSERT_EQ(::stat(file.c_str(), &first), 0);
    // Sets the modification time to one second after the epoch, a value no fresh write would
    // leave. The inode check below notices a file replaced by rename, and the time check one
    // rewritten in place.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), std::array<timespec, 2> { timespec { 1, 0 }, timespec { 1, 0 } }.data(), 0), 0);
    ASSERT_TRUE(state::save(loaded).is_ok());
    struct stat again { };
    ASSERT_EQ(::stat(file.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_EQ(again.st_mtim.tv_sec, 1);
    auto changed = loaded;
    changed.tab = state::Tab::Git;
    ASSERT_TRUE(state::save(changed).is_ok());
    EXPECT_EQ(state::load(), changed);
}

// Fields follow a fixed order while names are sorted by byte: z, B, a go in and B, a, z come out,
// since capitals sort before small letters. The float 1.0f keeps its decimal point.
TEST(State, FullDocumentIsWrittenInTableOrder)
{
    test_env::TempHome home;
    fs::create_directories(home.root() / "p");
    state::State s;
    state::ProjectState p;
    p.root = home.root() / "p";
    p.panes = { "p-1700000000-0", "p-1700000000-1" };
    p.next = 2;
    p.names = { { "z", "last" }, { "B", "upper" }, { "a", "q\"uote\\" } };
    p.reading = home.root() / "p" / "README.md";
    s.projects.push_back(p);
    // Lies past the single project on purpose: neither printing nor loading clamps it.
    s.active = 3;
    s.card_folded = true;
    s.card = { 0.5f, 0.75f };
    s.tab = state::Tab::Ranks;
    s.game_mode = state::GameMode::Loom;
    s.prefs.start_tab = state::Tab::Files;
    s.prefs.lang = "ja";
    s.prefs.card_start = state::CardStart::Folded;
    s.prefs.sound.master = 1.0f;
    s.prefs.sound.background = state::Background::Mute;

    auto text = state::print(s).value();
    auto root = p.root.string();
    EXPECT_EQ(text, R"({
  "projects": [
    {
      "root": ")" + root + R"(",
      "panes": [
        "p-1700000000-0",
        "p-1700000000-1"
      ],
      "next": 2,
      "names": {
        "B": "upper",
        "a": "q\"uote\\",
        "z": "last"
      },
      "reading": ")" + root + R"(/README.md"
    }
  ],
  "active": 3,
  "card_folded": true,
  "card": {
    "w": 0.5,
    "h": 0.75
  },
  "card_maximized": false,
  "tab": "ranks",
  "game_mode": "loom",
  "prefs": {
    "restore_project": true,
    "start_tab": "files",
    "lang": "ja",
    "card_start": "folded",
    "reduce_motion": false,
    "sound": {
      "master": 1.0,
      "music": 0.7,
      "sfx": 0.8,
      "mute": false,
      "music_on": true,
      "sfx_on": true,
      "background": "mute"
    }
  }
})");
    (void)state::save(s);
    // README.md was never created, so equality here also shows that a reading path is kept without
    // its file existing.
    EXPECT_EQ(state::load(), s);
}

// An unrecognized lower-case tab such as stats falls back to Game, while map is read as Quorbs.
// Missing and unknown keys leave the defaults alone, and null clears an optional field.
TEST(State, AcceptedForms)
{
    struct Case {
        char const* text;
        std::function<void(state::State const&)> check;
    };
    Case const cases[] = {
        { "{}", [](auto const& s) { EXPECT_EQ(s, state::State {}); } },
        { " \t\r\n{}\n ", [](auto const& s) { EXPECT_EQ(s, state::State {}); } },
        { R"({"tab":"stats"})", [](auto const& s) { EXPECT_EQ(s.tab, state::Tab::Game); } },
        { R"({"tab":"claude"})", [](auto const& s) { EXPECT_EQ(s.tab, state::Tab::Game); } },
        { R"({"tab":"map"})", [](auto const& s) { EXPECT_EQ(s.tab, state::Tab::Quorbs); } },
        { R"({"tab":{"git":null}})", [](auto const& s) { EXPECT_EQ(s.tab, state::Tab::Git); } },
        { R"({"claude_mode":"loom"})", [](auto const& s) { EXPECT_EQ(s.game_mode, state::GameMode::Loom); } },
        { R"({"prefs":{"sound":{"master":1}}})", [](auto const& s) { EXPECT_EQ(s.prefs.sound.master, 1.0f); } },
        { R"({"prefs":{"lang":null,"start_tab":null}})", [](auto const& s) { EXPECT_FALSE(s.prefs.lang || s.prefs.start_tab); } },
        { R"({"prefs":{"lang":"xx"}})", [](auto const& s) { EXPECT_EQ(s.prefs.lang, "xx"); } },
        { R"({"projects":[{"root":"/r","reading":null}]})", [](auto const& s) { EXPECT_FALSE(s.projects.at(0).reading); } },
        { R"({"projects":[{}]})", [](auto const& s) { EXPECT_EQ(s.projects.at(0).root, fs::path()); } },
        { R"({"unknown":[1,{"x":null}],"prefs":{"sound":{"extra":"y"}}})", [](auto const& s) { EXPECT_EQ(s, state::State {}); } },
        { R"({"active":18446744073709551615,"projects":[{"root":"/r","next":4294967295}]})", [](auto const& s) {
             // The largest 64-bit and 32-bit unsigned values must arrive exactly; a detour through
             // double would round the first up to 2^64. One more than the second, 4294967296, is
             // among the rejected documents.
             EXPECT_EQ(s.active, 18446744073709551615ull);
             EXPECT_EQ(s.projects.at(0).next, 4294967295u);
         } },
        // Array forms of records, shorter than the table.
        { R"([[{"root":"/r"}]])", [](auto const& s) {
             // The outer array stands for the whole state, so its first element is the project
             // list; the fields after it keep their defaults.
             EXPECT_EQ(s.projects.at(0).root, fs::path("/r"));
             EXPECT_EQ(s.tab, state::Tab::Game);
         } },
        { R"({"card":[0.5],"prefs":[false,"git",null,"open",true,[0.1]]})", [](auto const& s) {
             // One element fills w with 0.5, and h stays at its default of 1.0.
             EXPECT_EQ(s.card, (state::CardRect { 0.5f, 1.0f }));
             // Elements are matched by position: restore_project, start_tab, lang, card_start,
             // reduce_motion, sound. Reordering those fields would therefore change what an array
             // form means.
             EXPECT_FALSE(s.prefs.restore_project);
             EXPECT_EQ(s.prefs.start_tab, state::Tab::Git);
             EXPECT_EQ(s.prefs.card_start, state::CardStart::Open);
             EXPECT_TRUE(s.prefs.reduce_motion);
             EXPECT_EQ(s.prefs.sound.master, 0.1f);
             EXPECT_EQ(s.prefs.sound.music, 0.7f);
         } },
    };
    for (auto const& c : cases) {
        auto r = state::parse(c.text);
        // Must be an ASSERT: the check below dereferences the result, which holds no state after
        // an error.
        ASSERT_TRUE(r.is_ok()) << c.text << ": " << r.error();
        c.check(*r);
    }
}

// One wrong value fails the whole document. Integers accept no fraction, not even 1.0, and null is
// refused where a field is not optional. Giving game_mode together with claude_mode counts as a
// duplicate, as both fill the same field.
TEST(State, RejectedDocuments)
{
    char const* const cases[] = {
        R"({"tab":"Files"})",
        R"({"active":-1})",
        R"({"active":1.5})",
        R"({"active":1.0})",
        R"({"projects":[{"root":"/r","next":4294967296}]})",
        R"({"prefs":{"sound":{"master":null}}})",
        R"({"card_folded":null})",
        R"({"card_folded":1})",
        R"({"game_mode":"loom","claude_mode":"loom"})",
        R"({"tab":"game","tab":"git"})",
        R"({"tab":{"git":null,"game":null}})",
        R"({"tab":{"git":1}})",
        R"({"prefs":{"card_start":"Remember"}})",
        R"({"projects":[{"root":"/r","panes":["a",1]}]})",
        R"({"projects":[{"root":"/r","names":{"a":null}}]})",
        R"({"projects":[{"root":null}]})",
        R"({"card":[0.5,0.5,0.5]})",
        R"({} x)",
        R"({"projects":{}})",
        "\"state\"",
        "{\"prefs\":{\"lang\":\"\xff\"}}",
        "",
    };
    // EXPECT rather than ASSERT, so one run reports every document that is wrongly accepted.
    for (auto const* text : cases)
        EXPECT_TRUE(state::parse(text).is_error()) << text;
}

// A save prints only what State holds, so the older key and the unknown one vanish with the first
// load and save.
TEST(State, OlderStringsAreSavedInTheirCurrentForm)
{
    test_env::TempHome home;
    home.write(home.data() / "state.json", R"({"tab":"map","claude_mode":"chips","extra":1})");
    (void)state::save(state::load());
    auto text = home.read(home.data() / "state.json");
    EXPECT_NE(text.find("\"tab\": \"quorbs\""), std::string::npos);
    EXPECT_NE(text.find("\"game_mode\": \"chips\""), std::string::npos);
    EXPECT_EQ(text.find("claude_mode"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(State, MissingFoldersStayAndOtherBadRootsAreDropped)
{
    test_env::TempHome home;
    fs::create_directories(home.root() / "a");
    fs::create_directories(home.root() / "c");
    fs::create_symlink(home.root() / "c", home.root() / "link-to-c");
    home.write(home.root() / "file", "x");
    auto root = [&](char const* name) { return (home.root() / name).string(); };
    // Five entries go in. The plain file and the entry without a root are dropped, leaving a, gone
    // and link-to-c.
    home.write(home.data() / "state.json", R"({"active":3,"projects":[{"root":")" + root("a") + R"("},{"root":")" + root("gone")
            + R"("},{"root":")" + root("file") + R"("},{},{"root":")" + root("link-to-c") + R"("}]})");
    auto s = state::load();
    ASSERT_EQ(s.projects.size(), 3u);
    EXPECT_EQ(s.projects[0].root, home.root() / "a");
    EXPECT_EQ(s.projects[1].root, home.root() / "gone");
    EXPECT_TRUE(state::is_missing(s.projects[1]));
    EXPECT_FALSE(state::is_missing(s.projects[0]));
    // The root stays the link's own path and is not resolved to c.
    EXPECT_EQ(s.projects[2].root, home.root() / "link-to-c");
    // The index is not adjusted for dropped entries: 3 now lies past the last project, whose index
    // is 2.
    EXPECT_EQ(s.active, 3u);
    // Saved and loaded again, the missing one is still there.
    ASSERT_TRUE(state::save(s).is_ok());
    EXPECT_EQ(state::load().projects.size(), 3u);
}

TEST(State, AnUnreadableFileIsNeverReplaced)
{
    test_env::TempHome home;
    auto file = home.data() / "state.json";
    // No read permission, or (for root, who reads everything) a link that loops.
    bool as_root = ::geteuid() == 0;
    if (as_root) {
        fs::create_directories(home.data());
        // The relative target is resolved in the link's own folder, so the link names itself and
        // opening it fails even for root.
        fs::create_symlink("state.json", file);
    } else {
        home.write(file, R"({"tab":"git"})");
        ::chmod(file.c_str(), 0);
    }
    EXPECT_EQ(state::load(), state::State {});
    EXPECT_TRUE(state::unreadable());
    auto saved = state::save(state::State {});
    // Load has just returned defaults, so a save that went through would overwrite the user's real
    // state with them.
    ASSERT_TRUE(saved.is_error());
    EXPECT_NE(saved.error().find("left unchanged"), std::string::npos) << saved.error();
    if (as_root) {
        // is_symlink looks at the link itself, so this fails if the save had renamed a new file
        // over it.
        EXPECT_TRUE(fs::is_symlink(file));
    } else {
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(home.read(file), R"({"tab":"git"})");
        // No load has run since the chmod, so unreadable() cannot be repeating the failure met
        // earlier.
        EXPECT_FALSE(state::unreadable());
    }
}

TEST(State, AByteOrderMarkIsDamage)
{
    test_env::TempHome home;
    // Apart from its first three bytes the document is valid and would select Git, so getting
    // defaults shows it was refused as a whole.
    home.write(home.data() / "state.json", "\xEF\xBB\xBF{\"tab\":\"git\"}");
    EXPECT_EQ(state::load(), state::State {});
    EXPECT_EQ(corrupt_copies(home.data()).size(), 1u);
}

TEST(State, DamagedFileGivesDefaultsAndIsKept)
{
    test_env::TempHome home;
    fs::create_directories(home.root() / "a");
    // The capital in Files is the only fault. The project beside it is valid, yet it is not
    // salvaged into the loaded state.
    std::string damaged = R"({"projects":[{"root":")" + (home.root() / "a").string() + R"("}],"tab":"Files"})";
    home.write(home.data() / "state.json", damaged);
    EXPECT_EQ(state::load(), state::State {});
    // Loaded again before any save: still one copy.
    EXPECT_EQ(state::load(), state::State {});
    auto copies = corrupt_copies(home.data());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(home.read(copies[0]), damaged);

    (void)state::save(state::load());
    // The save may replace state.json with defaults only because the damaged text survives in the
    // copy, which must stay unchanged.
    EXPECT_EQ(home.read(home.data() / "state.json"), DEFAULT_TEXT);
    EXPECT_EQ(home.read(copies[0]), damaged);
}

TEST(State, NonUtf8FileGivesDefaults)
{
    test_env::TempHome home;
    // The stray byte comes after a complete document, so reading cannot stop at the closing brace
    // and ignore the rest.
    home.write(home.data() / "state.json", "{\"tab\":\"git\"} \xff");
    EXPECT_EQ(state::load(), state::State {});
    EXPECT_EQ(corrupt_copies(home.data()).size(), 1u);
}

TEST(State, PathsThatAreNotUtf8RoundTrip)
{
    test_env::TempHome home;
    state::State s;
    // A lone invalid byte, a cut-off two-byte sequence next to a literal percent sign, text that
    // looks like an escape but must not become the letter A, and valid UTF-8 that must stay
    // legible in the file.
    fs::path const roots[] = { fs::path("/tmp/\xff"), fs::path("/tmp/caf\xc3 100%"), fs::path("%41 not escaped"), fs::path("/tmp/ok é") };
    for (auto const& root : roots) {
        s.projects.emplace_back();
        s.projects.back().root = root;
    }
    s.projects[1].reading = fs::path("/tmp/\xfe.md");
    ASSERT_TRUE(state::save(s).is_ok());
    auto text = home.read(home.data() / "state.json");
    EXPECT_TRUE(base::is_valid_utf8(text));
    EXPECT_NE(text.find("\"/tmp/ok é\""), std::string::npos);
    // Parsed, not loaded, so whatever load() does with roots that are absent from the disk plays
    // no part.
    auto back = state::parse(text);
    ASSERT_TRUE(back.is_ok()) << back.error();
    ASSERT_EQ(back->projects.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(back->projects[i].root, roots[i]) << i;
    EXPECT_EQ(back->projects[1].reading, fs::path("/tmp/\xfe.md"));
    // A malformed escape is an error, not literal text; otherwise a damaged file could quietly
    // name a different folder.
    EXPECT_TRUE(state::parse(R"({"projects":[{"root":"%%2"}]})").is_error());
    EXPECT_TRUE(state::parse(R"({"projects":[{"root":"%%zz"}]})").is_error());
}

TEST(State, SaveCreatesTheDataDirectory)
{
    test_env::TempHome home;
    home.env().set("QUORBS_HOME", (home.root() / "deep" / "er").string());
    // Fixes the mask at 022, which would let a file made with 0666 end up as 0644, so the check
    // for 0600 does not depend on the mask of whoever runs the tests. The mask is process-wide and
    // is put back right after the save.
    auto old_mask = ::umask(022);
    (void)state::save(state::State {});
    ::umask(old_mask);
    auto file = home.root() / "deep" / "er" / "state.json";
    EXPECT_EQ(home.read(file), DEFAULT_TEXT);
    // The file can name the program the terminals run: the owner's alone, whatever the umask.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
}

// JSON has no number for infinity or NaN, and parsing refuses null for a float, so writing either
// naively would make the next load reject everything. These fields come back as their defaults
// instead.
TEST(State, NonFiniteFloatsKeepTheFileReadable)
{
    state::State s;
    s.card.w = std::numeric_limits<float>::infinity();
    s.prefs.sound.music = std::numeric_limits<float>::quiet_NaN();
    auto back = state::parse(state::print(s).value());
    ASSERT_TRUE(back.is_ok()) << back.error();
    EXPECT_EQ(back->card.w, 0.36f);
    EXPECT_EQ(back->prefs.sound.music, 0.7f);
}

namespace {

// The file as it is on disk, not as a load sees it while a write waits.
state::State on_disk(test_env::TempHome const& home)
{
    // A missing file reads as "(missing)", which fails to parse; the expectation then shows that
    // text and the caller carries on with defaults.
    auto text = home.read(home.data() / "state.json");
    auto parsed = state::parse(text);
    EXPECT_TRUE(parsed.is_ok()) << text;
    return parsed.is_ok() ? *parsed : state::State {};
}

// The number marks which state is which: it survives a load even with no projects.
state::State with_active(std::uint64_t active)
{
    state::State s;
    s.active = active;
    return s;
}

}

TEST(State, StagedSavesWriteOnlyTheNewestAndLoadsSeeItMeanwhile)
{
    test_env::TempHome home;
    ASSERT_TRUE(state::save(with_active(1)).is_ok());
    state::stage(with_active(2));
    state::stage(with_active(3));
    // Not written yet: what a load-change-save (the game mode, the preferences) starts from.
    EXPECT_EQ(on_disk(home).active, 1u);
    // Load prefers the staged state to the file. Without that, changing one preference would start
    // from state 1 and lose state 3.
    EXPECT_EQ(state::load().active, 3u);
    // The result has two layers: empty when nothing was staged, otherwise the outcome of the
    // write. State 2 was replaced by 3 before any write and never reaches the disk.
    auto written = state::write_staged();
    ASSERT_TRUE(written && written->is_ok());
    EXPECT_EQ(on_disk(home).active, 3u);
    EXPECT_FALSE(state::write_staged()) << "nothing is left staged";

    // The quit's save.
    state::stage(with_active(4));
    state::finish_saves();
    EXPECT_EQ(on_disk(home).active, 4u);

    // A state staged for another data directory is not what a load there gives.
    state::stage(with_active(5));
    {
        // Points QUORBS_HOME at a second folder until the block ends; its destructor restores the
        // first one before finish_saves() runs.
        test_env::TempHome other;
        EXPECT_EQ(state::load(), state::State {});
    }
    state::finish_saves();
    EXPECT_EQ(on_disk(home).active, 5u);
}

TEST(State, WritersOnManyThreadsLeaveTheNewestAndLoadsNeverGoBack)
{
    // Declared before the threads and destroyed after they are joined, so the environment does not
    // change while they look up the data folder.
    test_env::TempHome home;
    ASSERT_TRUE(state::save(with_active(0)).is_ok());
    std::atomic<bool> staging { true };
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i) {
        writers.emplace_back([&] {
            // Three threads compete for each staged state. Most calls may find nothing to write,
            // so the results are ignored.
            while (staging) {
                (void)state::write_staged();
                std::this_thread::yield();
            }
        });
    }
    // Plain variables are enough: only the reader touches them while it runs, and this thread
    // looks at went_back after the join.
    std::uint64_t seen = 0;
    bool went_back = false;
    std::thread reader([&] {
        while (staging) {
            auto now = state::load().active;
            // Compared before seen is raised: a load of 6 after one of 7 sets the flag, and it
            // stays set whatever follows.
            went_back = went_back || now < seen;
            seen = std::max(seen, now);
        }
    });
    // Paced so that writes find nothing staged behind them, as a load between two clicks does.
    for (std::uint64_t n = 1; n <= 60; ++n) {
        state::stage(with_active(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Ends all four loops. They must be joined before the final checks, and destroying a thread
    // still joinable would terminate the process.
    staging = false;
    for (auto& t : writers)
        t.join();
    reader.join();
    // The writers may have stopped before taking state 60, so this writes whatever is still
    // staged.
    state::finish_saves();
    EXPECT_EQ(on_disk(home).active, 60u);
    EXPECT_FALSE(went_back) << "a load gave an older state than one it gave before";
}
