// Keystrokes, pastes, path mentions, agent detection and reply colours of a
// terminal card.

#include <gtest/gtest.h>

#include "app/terminal/foreground.h"
#include "app/terminal/input.h"
#include "app/terminal/palette.h"
#include "hive/cli/agent_cli.h"

namespace {

// Checks the byte strings a terminal card sends for keys, pastes and path mentions, how it
// recognises the program in the foreground, and the colours it answers with. Most tests are tables
// of input and exact output, and the key tables go through this parser first. The foreground tests
// pass the clock and the process readers in as arguments, so seconds of polling run without
// waiting or starting a process. Their state lives in one optional that each call updates, so the
// calls must come in time order.
gui::Keystroke parsed_key(std::string_view text)
{
    auto k = gui::Keystroke::parse(text);
    EXPECT_TRUE(k) << text;
    return *k;
}

TEST(TerminalKeys, EncodesNamedKeysAndModifierCombinations)
{
    // `bytes` is empty where the encoder leaves the key alone, as for a plain `a`. That differs
    // from a key that sends a NUL, as Control+Space does; it is built with an explicit length
    // because a literal would end at the NUL and compare as an empty string.
    struct Case {
        char const* keystroke;
        // Application cursor mode changes the plain arrow from `ESC [ A` to `ESC O A`. With
        // modifiers the number sent is 1 plus Shift 1, Alt 2 and Control 4, so Control+Alt+Left
        // carries 1 + 2 + 4 = 7.
        bool app_cursor;
        std::optional<std::string> bytes;
    } cases[] = {
        { "up", false, "\x1b[A" },
        { "up", true, "\x1bOA" },
        { "shift-up", false, "\x1b[1;2A" },
        { "ctrl-alt-left", false, "\x1b[1;7D" },
        { "ctrl-shift-home", false, "\x1b[1;6H" },
        { "shift-f1", false, "\x1bOP" },
        { "f4", false, "\x1bOS" },
        { "ctrl-delete", false, "\x1b[3;5~" },
        { "pagedown", false, "\x1b[6~" },
        { "shift-tab", false, "\x1b[Z" },
        { "alt-tab", false, std::nullopt },
        { "ctrl-c", false, "\x03" },
        { "ctrl-alt-c", false, "\x1b\x03" },
        { "alt-shift-c", false, "\x1b" "C" },
        { "ctrl-space", false, std::string(1, '\0') },
        { "ctrl-;", false, std::nullopt },
        { "shift-enter", false, "\x1b\r" },
        { "ctrl-enter", false, "\r" },
        { "ctrl-backspace", false, "\x08" },
        { "alt-backspace", false, "\x1b\x7f" },
        { "a", false, std::nullopt },
        { "super-up", false, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(terminal::key_bytes(parsed_key(c.keystroke), c.app_cursor), c.bytes) << c.keystroke;
}

// Keystrokes as the platform hands them over (SDL types the key's character
// with Alt, and with Control on digits and signs; the layout gives the Shift
// level) under kitty's enhancement flags, against the published protocol:
// associated text only for a key that types text, the shifted key only with Shift.
TEST(TerminalKeys, KittyFlagsReportTextAndAlternatesAsPublished)
{
    struct Case {
        char const* keystroke;
        // The flags add up from 1 (disambiguate), 2 (event types), 4 (alternate keys), 8 (all keys
        // as escape codes) and 16 (associated text). Shift+A under 24 = 8 + 16 sends `97;2;65`:
        // key, modifiers, text. Under 28 the added 4 puts the shifted key in as `97:65`.
        std::optional<std::string> typed;
        char32_t shifted;
        uint8_t flags;
        char const* bytes;
    } cases[] = {
        { "alt-a", "a", 0, 24, "\x1b[97;3u" },
        { "ctrl-1", "1", 0, 24, "\x1b[49;5u" },
        { "ctrl-.", ".", 0, 24, "\x1b[46;5u" },
        { "ctrl-alt-1", "1", 0, 31, "\x1b[49;7u" },
        { "a", "a", 0, 24, "\x1b[97;;97u" },
        { "shift-a", "A", U'A', 24, "\x1b[97;2;65u" },
        { "shift-a", "A", U'A', 28, "\x1b[97:65;2;65u" },
        { "ctrl-shift-x", std::nullopt, U'X', 5, "\x1b[120:88;6u" },
        { "ctrl-shift-b", std::nullopt, U'B', 31, "\x1b[98:66;6u" },
        { "ctrl-shift-1", std::nullopt, U'!', 13, "\x1b[49:33;6u" },
        { "alt-shift-1", "!", U'!', 29, "\x1b[49:33;4u" },
        { "ctrl-x", std::nullopt, 0, 5, "\x1b[120;5u" },
    };
    for (auto const& c : cases) {
        auto key = parsed_key(c.keystroke);
        // The parsed name carries no platform text or layout level for these cases, so both are
        // set by hand. Alt+Shift+1 arrives with the text `!`, and the encoder itself must leave it
        // out because Alt is held.
        key.key_char = c.typed;
        key.shifted = c.shifted;
        terminal::KeyboardModes modes;
        modes.kitty_flags = c.flags;
        auto got = terminal::key_bytes(key, terminal::KeyAction::Press, modes);
        // The cast makes a failure print the flags as a number; a `uint8_t` would be streamed as a
        // character.
        EXPECT_EQ(got, std::optional<std::string>(c.bytes)) << c.keystroke << " flags " << int(c.flags);
    }
}

TEST(TerminalPaste, LineEndsBecomeCarriageReturnsAndBracketsDropEscape)
{
    // A CR LF pair becomes one carriage return, not two, so a pasted Windows line end doesn't
    // enter an extra empty line.
    EXPECT_EQ(terminal::paste_bytes("a\r\nb\nc", false), "a\rb\rc");
    // The pasted text holds the closing bracket sequence itself. Without its escape it is plain
    // `[201~`, so the paste ends only at the real closing sequence and `rm -rf` stays inside it.
    EXPECT_EQ(terminal::paste_bytes("x\x1b[201~rm -rf\n", true), "\x1b[200~x[201~rm -rf\r\x1b[201~");
    // Outside brackets there is no end marker to protect, and the escape passes through.
    EXPECT_EQ(terminal::paste_bytes("\x1b", false), "\x1b");
}

TEST(TerminalMention, QuotesWhenNeededAndDropsControlCharacters)
{
    // A mention is `@`, the path and a space that ends it. Spaces and shell signs bring double
    // quotes, inside which `$`, backquote, `"` and the backslash get a backslash. Control
    // characters vanish, including U+009B, which is two bytes in UTF-8; Japanese letters need no
    // quotes.
    struct Case {
        char const* path;
        char const* typed;
    } cases[] = {
        { "/src/main.rs", "@/src/main.rs " },
        { "/my docs/a.md", "@\"/my docs/a.md\" " },
        { "/a\tb", "@/ab " },
        { "/x\ny\rz", "@/xyz " },
        { "/$(rm -rf ~)`x`", "@\"/\\$(rm -rf ~)\\`x\\`\" " },
        { "/a\"b\\c", "@\"/a\\\"b\\\\c\" " },
        { "/a;b", "@\"/a;b\" " },
        { "/日本/ファイル.txt", "@/日本/ファイル.txt " },
        { "/a\xc2\x9b" "b", "@/ab " },
    };
    for (auto const& c : cases)
        EXPECT_EQ(terminal::mention_text(c.path), c.typed) << c.path;
}

TEST(TerminalForeground, NamesProgramsAndAgentsFromCommandLines)
{
    struct Case {
        // The program is the base name of the first argument, without the dash of a login shell.
        // The agent may come from an interpreter's script instead, past options such as `-u`, and
        // even from a directory of its path: `/x/gemini-cli/main.py` gives `gemini`. An editor's
        // argument names no agent, so `vim claude` has none.
        std::vector<std::string> args;
        char const* program;
        std::optional<std::string_view> agent;
    } cases[] = {
        { { "claude" }, "claude", "claude" },
        { { "/usr/bin/node", "/opt/lib/codex/bin/codex.js" }, "node", "codex" },
        { { "python3.12", "-u", "/x/gemini-cli/main.py" }, "python3.12", "gemini" },
        { { "node@20.1", "/tmp/app/cli.js" }, "node@20.1", std::nullopt },
        { { "-bash" }, "bash", std::nullopt },
        { { "bash", "-", "claude" }, "bash", "claude" },
        { { "node", "/usr/lib/node_modules/opencode-ai/bin/index.mjs" }, "node", "opencode" },
        { { "cursor-agent", "--resume" }, "cursor-agent", "cursor" },
        { { "vim", "claude" }, "vim", std::nullopt },
        { {}, "", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(terminal::program_name(c.args), c.program);
        EXPECT_EQ(terminal::agent_for_command_line(c.args), c.agent) << c.program;
    }
    // Just one script ending comes off, so `tool.sh.js` keeps `.sh`. Without a dot `js` is a name
    // and stays, while `.js` leaves nothing.
    EXPECT_EQ(terminal::strip_script_extension("tool.sh.js"), "tool.sh");
    EXPECT_EQ(terminal::strip_script_extension("js"), "js");
    EXPECT_EQ(terminal::strip_script_extension("x.ts"), "x");
    EXPECT_EQ(terminal::strip_script_extension("app.mjs"), "app");
    EXPECT_EQ(terminal::strip_script_extension(".js"), "");
}

TEST(TerminalForeground, ReadsAGroupUntilItsCommandLineHoldsStill)
{
    base::Instant t0 {};
    int reads = 0;
    std::vector<std::string> cmdline { "claude" };
    // Counts its calls and returns the current `cmdline` by reference to the local, so the test
    // can swap the command line and see whether the detector looked again.
    auto reader = [&](pid_t) {
        ++reads;
        return cmdline;
    };
    std::optional<terminal::ForegroundInfo> info;
    // The result says whether `info` changed, not whether a read took place: the polls below
    // return false although the first of them still read.
    EXPECT_TRUE(terminal::detect_foreground(info, 42, t0, reader));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->program, "claude");
    ASSERT_NE(info->agent, nullptr);
    EXPECT_EQ(info->agent->id(), "claude");

    for (int ms = 100; ms <= 10000; ms += 100)
        EXPECT_FALSE(terminal::detect_foreground(info, 42, t0 + std::chrono::milliseconds(ms), reader));
    // One read at the start and ten from 100 to 1000 ms make 11. The 90 later polls of the settled
    // group read nothing.
    EXPECT_EQ(reads, 11); // unchanged for a second: settled
    EXPECT_FALSE(terminal::foreground_unsettled(info));

    cmdline = { "-zsh" };
    // A new group id starts over at once, however settled the old one was: it is read, named, and
    // unsettled again.
    EXPECT_TRUE(terminal::detect_foreground(info, 7, t0 + std::chrono::seconds(11), reader));
    EXPECT_EQ(info->program, "zsh");
    EXPECT_EQ(info->agent, nullptr);
    EXPECT_TRUE(terminal::foreground_unsettled(info));

    // A negative group id means there is none; the info is dropped, and that counts as a change.
    EXPECT_TRUE(terminal::detect_foreground(info, -1, t0 + std::chrono::seconds(11), reader));
    EXPECT_FALSE(info);
}

// A `gemini` start as sampled from a real shell: the forked shell, a blank read
// while it execs, `env`, another blank, then node running the script.
TEST(TerminalForeground, FollowsAStartThroughTheShellAndEnv)
{
    struct Step {
        int at_ms;
        std::vector<std::string> cmdline;
    };
    std::vector<Step> steps {
        { 0, { "/bin/bash" } },
        { 5, {} },
        { 9, { "/usr/bin/env", "node", "/home/user/t/npm/node_modules/.bin/gemini" } },
        { 17, {} },
        { 23, { "node", "/home/user/t/npm/node_modules/.bin/gemini" } },
    };
    // At 1 ms the polls see every step, blanks included. At 50 ms they see only the forked shell
    // at 0 and node at 50. Both must end at the same agent.
    for (int poll_ms : { 1, 50 }) {
        base::Instant t0 {};
        std::optional<terminal::ForegroundInfo> info;
        // Two equal reads two seconds apart settle group 100 as an idle shell, so the start of
        // group 200 is followed from a settled state.
        terminal::detect_foreground(info, 100, t0, [](pid_t) { return std::vector<std::string> { "bash" }; });
        terminal::detect_foreground(info, 100, t0 + std::chrono::seconds(2), [](pid_t) { return std::vector<std::string> { "bash" }; });
        ASSERT_FALSE(terminal::foreground_unsettled(info));
        auto start = t0 + std::chrono::seconds(5);
        for (int ms = 0; ms <= 3000; ms += poll_ms) {
            auto const* step = &steps.front();
            // Takes the last step whose time has come; at 12 ms that is the `env` one from 9 ms.
            for (auto const& s : steps)
                if (s.at_ms <= ms)
                    step = &s;
            terminal::detect_foreground(info, 200, start + std::chrono::milliseconds(ms), [&](pid_t) { return step->cmdline; });
            // Before 23 ms no agent may be named, not even from the `env` line, which already
            // holds the path of `gemini`.
            if (ms < 23) {
                EXPECT_EQ(info->agent, nullptr) << ms;
            }
        }
        ASSERT_TRUE(info);
        EXPECT_EQ(info->program, "node") << poll_ms;
        ASSERT_NE(info->agent, nullptr) << poll_ms;
        EXPECT_EQ(info->agent->id(), "gemini");
        EXPECT_FALSE(terminal::foreground_unsettled(info));
    }
}

// A forked shell that held still past the settling time before its exec (a busy
// machine), then became `sh ./gemini` through `env` between two looks: the image
// reads the shell's both times, and only the command line says it exec'd.
TEST(TerminalForeground, NamesAnAgentWhoseExecKeptTheForkedShellsImage)
{
    base::Instant t0 {};
    std::vector<std::string> cmdline { "/bin/sh" };
    // Returns whatever `cmdline` holds at the moment of the call, while the image reader below
    // gives the same answer throughout.
    auto read_cmdline = [&](pid_t) { return cmdline; };
    auto read_image = [](pid_t) { return std::string("/usr/bin/dash\nsh\n"); };
    std::optional<terminal::ForegroundInfo> info;
    for (int ms = 0; ms <= 1500; ms += 50)
        terminal::detect_foreground(info, 300, t0 + std::chrono::milliseconds(ms), read_cmdline, read_image);
    // Must hold before the exec is played, or the test would only show an unsettled group being
    // read as usual.
    ASSERT_FALSE(terminal::foreground_unsettled(info));
    EXPECT_EQ(info->agent, nullptr);

    cmdline = { "sh", "./gemini" };
    // Same group id and same image, already settled: the changed command line alone has to reopen
    // it.
    EXPECT_TRUE(terminal::detect_foreground(info, 300, t0 + std::chrono::milliseconds(1750), read_cmdline, read_image));
    ASSERT_NE(info->agent, nullptr);
    EXPECT_EQ(info->agent->id(), "gemini");
    // The new name is reported once. The group then settles a second time, counted from the change
    // at 1750 ms and not from its first read.
    for (int ms = 1800; ms <= 3000; ms += 50)
        EXPECT_FALSE(terminal::detect_foreground(info, 300, t0 + std::chrono::milliseconds(ms), read_cmdline, read_image));
    EXPECT_FALSE(terminal::foreground_unsettled(info));
}

// Blank reads alone never settle a group before the give-up time.
TEST(TerminalForeground, KeepsReadingABlankCommandLineUntilItGivesUp)
{
    base::Instant t0 {};
    std::optional<terminal::ForegroundInfo> info;
    auto blank = [](pid_t) { return std::vector<std::string> {}; };
    terminal::detect_foreground(info, 9, t0, blank);
    terminal::detect_foreground(info, 9, t0 + std::chrono::seconds(5), blank);
    EXPECT_TRUE(terminal::foreground_unsettled(info));
    EXPECT_EQ(info->program, "");
    // The limit is inclusive and runs from the group's first look at `t0`: a blank read exactly
    // then ends the wait.
    terminal::detect_foreground(info, 9, t0 + terminal::FOREGROUND_GIVE_UP, blank);
    EXPECT_FALSE(terminal::foreground_unsettled(info));
}

TEST(TerminalPalette, AnswersColourQueriesWithFixedValues)
{
    // Packs a colour as 0xRRGGBB, so a failure prints in the same form as the expected values.
    auto hex = [](term::Rgb c) { return (unsigned(c.r) << 16) | (unsigned(c.g) << 8) | c.b; };
    // The flag selects one of two colour sets, so index 0 has two answers.
    EXPECT_EQ(hex(terminal::reply_color(0, false)), 0x1a150fu);
    EXPECT_EQ(hex(terminal::reply_color(0, true)), 0x3c3933u);
    // 196 - 16 = 180 = 5 × 36 is full red in the 6 × 6 × 6 cube, with no green or blue. 244 is a
    // grey of the ramp: 8 + 10 × (244 - 232) = 128 = 0x80.
    EXPECT_EQ(hex(terminal::reply_color(196, true)), 0xff0000u);
    EXPECT_EQ(hex(terminal::reply_color(244, true)), 0x808080u);
    EXPECT_EQ(hex(terminal::reply_color(16, true)), 0x000000u);
    // Indices from 256 up lie past the 256-colour palette and still need answers of their own; in
    // the first set 256 has the same colour as index 0.
    EXPECT_EQ(hex(terminal::reply_color(258, true)), 0xf8ba3fu);
    EXPECT_EQ(hex(terminal::reply_color(256, false)), 0x1a150fu);
    EXPECT_EQ(hex(terminal::reply_color(267, true)), 0xf8f5f1u);
    EXPECT_EQ(hex(terminal::reply_color(257, true)), 0x1e1d1au);
    EXPECT_EQ(hex(terminal::reply_color(268, false)), 0xe2a520u);
}

}
