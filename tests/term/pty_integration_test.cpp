/*
 * Runs real programs on pseudo terminals and checks both directions: what the terminal makes of
 * their output and what they receive as input. Most tests go through a PtySession, and those on
 * AgainstTmux run the same program in tmux and compare the two screens as text. Output arrives at
 * its own pace, so a test first checks that the session started, waits for text that proves the
 * program is ready, writes, and waits again before it compares. Each test has a home directory of
 * its own, which is also the working directory of most of the programs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/fs.h"
#include "base/proc.h"
#include "base/spawn.h"
#include "term/escape_codes.h"
#include "term/support/session.h"

using term_test::PtySession;

namespace {

std::filesystem::path fixture(char const* name)
{
    return std::filesystem::path(TARVEL_FIXTURES) / "term" / name;
}

// Creates the home before each test and removes it afterwards. Within these tests the plain name
// Pty means this fixture, so the class that spawns is written term::Pty.
class Pty : public ::testing::Test {
protected:
    void SetUp() override { m_home = term_test::make_temp_dir("term-home-"); }
    void TearDown() override
    {
        // With an error code remove_all does not throw when a file cannot be removed, so a failed
        // cleanup does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    // Bash without its startup files and with a fixed prompt, so tests can wait for "$" whatever
    // the machine's setup. Arguments passed in replace the defaults altogether: with "-c" and a
    // script there is no prompt to wait for.
    term::SpawnOptions shell(std::vector<std::string> args = { "--norc", "--noprofile" })
    {
        term::SpawnOptions o;
        o.shell = "/bin/bash";
        o.args = std::move(args);
        o.working_directory = m_home;
        o.env = { { "HOME", m_home.string() }, { "PS1", "$ " }, { "LANG", "C.UTF-8" }, { "HISTFILE", "/dev/null" } };
        return o;
    }
    std::filesystem::path m_home;
};

TEST_F(Pty, ShellRunsInputReachesItAndTheExitIsReported)
{
    PtySession s(shell(), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("$"));
    // The typed line is echoed too, so the command must not contain the text waited for: 42 can
    // only come from the shell having worked it out. The line ends in \r, as that is what the
    // Enter key sends.
    s.write("echo $((6*7))\r");
    ASSERT_TRUE(s.wait_for_text("42"));
    s.write("exit 3\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 3);
    EXPECT_TRUE(s.loop().has_exited());
    // Sends after the end fail instead of hanging.
    EXPECT_FALSE(s.loop().sender()->write("x"));
}

TEST_F(Pty, ChildSeesItsEnvironmentDirectoryAndSize)
{
    // Set in the test's own environment, before the session is created, so that the child would
    // inherit it if spawning did not take it out. The script prints "unset" only when the variable
    // does not exist at all.
    setenv("XDG_ACTIVATION_TOKEN", "secret-token", 1);
    auto o = shell({ "-c", "printf '[%s|%s|%s|%s|%s]' \"$MY_VAR\" \"$TERM\" \"$PWD\" \"$(stty size)\" \"${XDG_ACTIVATION_TOKEN-unset}\"" });
    o.env["MY_VAR"] = "hello there";
    PtySession s(o, 100, 30);
    // Taken back before the first assert can leave the test, so later tests do not see it.
    unsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(s.started()) << s.error();
    // The output written just before the exit is read before the exit is reported.
    ASSERT_TRUE(s.wait_exit());
    std::string text = s.screen();
    std::string expected = "[hello there|xterm-256color|" + m_home.string() + "|30 100|unset]";
    // Line ends are dropped because the home path has no fixed length and the output may run over
    // the edge of the screen. The size in the expected text is "30 100" because stty prints rows
    // before columns, while PtySession takes columns first.
    std::string joined;
    for (char c : text)
        if (c != '\n')
            joined.push_back(c);
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(s.exit_status(), 0);
}

TEST_F(Pty, ResizeReachesTheChild)
{
    PtySession s(shell(), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("$"));
    {
        // The terminal and the PTY have separate sizes, and this changes only the terminal's. The
        // braces give the lock back before the session is used again.
        auto t = s.term()->lock();
        t->resize(20, 90);
    }
    // This is the half the child can see. Lines come before columns, as in the terminal's resize.
    s.loop().sender()->resize({ 20, 90, 9, 18 });
    s.write("stty size; echo $COLUMNS\r");
    EXPECT_TRUE(s.wait_for_text("20 90"));
    s.write("exit\r");
    EXPECT_TRUE(s.wait_exit());
}

TEST_F(Pty, ForegroundProcessGroupNamesTheRunningProgram)
{
    PtySession s(shell(), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("$"));
    // At the prompt the shell itself is in the foreground, and as it leads its own group, the
    // group's id is its pid.
    EXPECT_EQ(s.loop().foreground_process_group(), s.loop().child_pid());
    s.write("sleep 30\r");
    std::vector<std::string> args;
    // Polls for up to about five seconds, 500 times 10 ms. A new group alone is not enough:
    // between fork and exec the job still has bash's arguments, so the loop goes on until the
    // first one is "sleep".
    for (int i = 0; i < 500; ++i) {
        pid_t group = s.loop().foreground_process_group();
        if (group > 0 && group != s.loop().child_pid()) {
            args = base::process_arguments(group, base::EmptyArguments::Drop);
            if (!args.empty() && args[0] == "sleep")
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(args, (std::vector<std::string> { "sleep", "30" }));
    // The job inherits its directory from the shell, which was started in the home.
    EXPECT_EQ(base::process_cwd(s.loop().foreground_process_group()), m_home);
    // The slave is the shell's controlling terminal: ^C interrupts the foreground job.
    s.write("\x03");
    // A job ended by a signal gives 128 plus the signal's number, so SIGINT, which is 2, gives
    // 130. The echoed command shows "$?" and not the number, so it cannot satisfy the wait.
    s.write("echo status $?\r");
    EXPECT_TRUE(s.wait_for_text("status 130"));
    s.write("exit\r");
    EXPECT_TRUE(s.wait_exit());
}

TEST_F(Pty, EncodedKeysArriveByteForByte)
{
    using terminal::KeyModifiers;
    // Holds the bytes of all keys and reports in one string, as the child reads them in one go and
    // the file it writes is compared with this.
    std::string sent;
    sent += *terminal::encode_key("up", {}, false);
    sent += *terminal::encode_key("up", {}, true);
    sent += *terminal::encode_key("left", { .alt = true, .control = true }, false);
    sent += *terminal::encode_key("f5", { .shift = true, .alt = true, .control = true }, false);
    sent += *terminal::encode_key("delete", { .control = true }, false);
    sent += *terminal::encode_key("tab", { .shift = true }, false);
    sent += *terminal::encode_key("c", { .control = true }, false);
    sent += *terminal::encode_key("space", { .control = true }, false);
    sent += *terminal::encode_key("backspace", { .alt = true }, false);
    sent += *terminal::encode_mouse_report(terminal::ReportButton::Left, true, 4, 2, {}, term::mode::mouse_report_click | term::mode::sgr_mouse);
    // 300 does not fit in one byte, so this report covers the longer coordinates of the UTF-8
    // mouse mode.
    sent += *terminal::encode_mouse_report(terminal::ReportButton::Left, true, 300, 2, {}, term::mode::mouse_report_click | term::mode::utf8_mouse);

    auto out = m_home / "keys";
    // Raw mode keeps the line discipline from acting on the bytes, as ^C would otherwise interrupt
    // the script. head stops after the exact count, since raw mode has no end-of-file key. stty
    // sane then brings back the newline handling that od's lines need to start at column 0.
    auto script = "stty raw -echo; head -c " + std::to_string(sent.size()) + " > keys; stty sane; od -An -c keys; echo done";
    PtySession s(shell({ "-c", script }), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    // The script prints nothing once it is in raw mode, so there is no text to wait for. The pause
    // gives stty time to run, as bytes that came earlier would be treated as line input.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.write(sent);
    ASSERT_TRUE(s.wait_exit());
    auto arrived = base::read_file(out);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(*arrived, sent);

    // What `od -c` showed on the screen is what it shows for the sent bytes.
    base::SpawnOptions od;
    od.argv = { "od", "-An", "-c", out.string() };
    // Runs od on the same file without a terminal, so its plain output is the reference for what
    // the screen should show.
    auto expected = base::run(od);
    ASSERT_TRUE(expected);
    std::string want;
    size_t from = 0;
    std::string const& text = expected->out;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl - from);
        // od may leave blanks at the end of a line, but the screen text has none there, so they
        // are cut before comparing.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        want += line + "\n";
        from = nl + 1;
    }
    EXPECT_EQ(s.screen(), want + "done");
}

// More input than the PTY takes at once, in many writes: those that find the way clear go
// straight to the PTY, the rest queue behind what waits, and the program reads it all in order.
TEST_F(Pty, InputBeyondThePtysBufferArrivesWholeAndInOrder)
{
    std::string sent;
    std::vector<std::string> pieces;
    // The number tells where a piece belongs, and the run of 0 to 96 x's keeps the lengths
    // changing, so writes do not line up with any buffer size. All pieces together come to about
    // 322,000 bytes.
    for (int i = 0; i < 6000; ++i) {
        pieces.push_back("<" + std::to_string(i) + std::string(size_t(i % 97), 'x') + ">");
        sent += pieces.back();
    }
    auto out = m_home / "input";
    // Slow to start reading, so the PTY fills while the writes go on.
    auto script = "stty raw -echo; echo ready; sleep 0.4; head -c " + std::to_string(sent.size()) + " > input; echo done";
    PtySession s(shell({ "-c", script }), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    // "ready" is printed after stty, so from here on the input passes through unchanged.
    ASSERT_TRUE(s.wait_for_text("ready"));
    // Spread out, so writes go on while the program drains a full PTY.
    for (auto const& piece : pieces) {
        ASSERT_TRUE(s.loop().sender()->write(piece));
        // 6000 pauses of at least 100 microseconds take 0.6 seconds or more, longer than the
        // child's sleep of 0.4. Some writes thus meet a program that does not read yet and others
        // one that is draining the PTY.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(s.wait_exit(30000));
    auto arrived = base::read_file(out);
    ASSERT_TRUE(arrived);
    // Checked apart from the content, so that lost or doubled input can be told from input in the
    // wrong order.
    EXPECT_EQ(arrived->size(), sent.size());
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both long strings on failure.
    EXPECT_TRUE(*arrived == sent) << "input arrived out of order";
}

TEST_F(Pty, AFloodOfOutputArrivesWholeAndInOrder)
{
    term::Config config;
    // Far fewer lines than seq prints, so the history must drop its oldest lines all through the
    // run.
    config.max_scroll_history_lines = 1000;
    term::SpawnOptions o;
    // The shell field names whatever program is to run, so seq is started directly, with no shell
    // between.
    o.shell = "seq";
    o.args = { "1", "200000" };
    PtySession s(o, 20, 10, config);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_exit(60000));
    std::string expected;
    // The newline after 200000 leaves the cursor on an empty tenth row, so nine numbers are
    // visible: 199992 to 200000.
    for (int i = 199992; i <= 200000; ++i)
        expected += std::to_string(i) + (i < 200000 ? "\n" : "");
    EXPECT_EQ(s.screen(), expected);
    auto t = s.term()->lock();
    EXPECT_EQ(t->history_size(), 1000);
    // History lines count backwards from -1, just above the screen. That one holds 199991, so line
    // -1000 holds 199991 - 999 = 198992.
    EXPECT_EQ(term_test::line_text(*t, -1000), "198992");
}

// Replies for a program that reads none of them are kept only to a bound, the oldest
// dropped whole, while input is never dropped: once it reads, the program finds its
// input, the replies the PTY took at first and the newest, each whole and in order.
TEST_F(Pty, RepliesWaitingForAProgramThatDoesNotReadAreBoundedButInputIsNot)
{
    // The child reads nothing until the file "go" appears, so the test decides when the backlog
    // starts to drain. Python then reads the descriptor directly, in whatever amounts arrive, and
    // stops once its data ends in "<end>", which must therefore be the last thing sent.
    auto script = "stty raw -echo; echo ready; while [ ! -e go ]; do sleep 0.05; done; "
                  "python3 -c 'import os\nd=b\"\"\nwhile not d.endswith(b\"<end>\"): d+=os.read(0,65536)\nopen(\"input\",\"wb\").write(d)'; echo done";
    PtySession s(shell({ "-c", script }), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("ready"));
    auto sender = s.loop().sender();
    // write sends input, which has to be kept, and reply sends an answer that may be dropped. The
    // two markers go in as input, one before and one after all the replies.
    ASSERT_TRUE(sender->write("<start>"));
    // Each reply is three bytes plus its digits, so all of them come to about 309,000 bytes.
    constexpr int replies = 40000;
    for (int i = 0; i < replies; ++i)
        ASSERT_TRUE(sender->reply("\x1b[" + std::to_string(i) + "R"));
    ASSERT_TRUE(sender->write("<end>"));
    // Measured before the program is let go, while the backlog is still there. The 64 bytes on top
    // of the limit are more than the 12 that both markers take.
    EXPECT_LE(sender->pending_bytes(), term::PtySender::reply_limit + 64);
    ASSERT_TRUE(base::write_file_atomic(m_home / "go", ""));
    ASSERT_TRUE(s.wait_exit(30000));
    auto arrived = base::read_file(m_home / "input");
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(arrived->starts_with("<start>") && arrived->ends_with("<end>")) << arrived->substr(0, 40);
    std::string_view middle(*arrived);
    // Cuts off "<start>", 7 bytes, and "<end>", 5 bytes, hence the 12. Only replies remain.
    middle = middle.substr(7, middle.size() - 12);
    size_t reply_bytes = middle.size();
    std::vector<int> numbers;
    while (!middle.empty()) {
        // Each round takes one whole reply off the front, so a reply that lost its beginning shows
        // up here.
        ASSERT_TRUE(middle.starts_with("\x1b[")) << "a reply was cut: " << middle.substr(0, 20);
        auto end = middle.find('R');
        ASSERT_NE(end, std::string_view::npos);
        // The number sits between the two opening bytes and the R. In a reply for 17 the R is at
        // index 4, so two characters are taken from index 2, and five are then removed.
        numbers.push_back(std::stoi(std::string(middle.substr(2, end - 2))));
        middle.remove_prefix(end + 1);
    }
    ASSERT_FALSE(numbers.empty());
    // Sorted and without equal neighbours means strictly rising. Gaps are allowed, since the
    // dropped replies leave them.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) && std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
    // Reply 0 went to the PTY while it still had room, and the last one is the newest, so neither
    // may be missing.
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), replies - 1);
    // What waited here, and what the PTY itself took before it was full.
    EXPECT_LE(reply_bytes, 2 * term::PtySender::reply_limit) << numbers.size() << " of the replies nobody read were kept";
}

// While its events wait to be taken, the loop reads no more of the PTY: a program that
// floods requests waits for the taker, and every reply still comes, in order.
TEST_F(Pty, TheLoopStopsReadingWhileItsEventsWaitToBeTaken)
{
    auto queue = std::make_shared<term::EventQueue>();
    // The terminal pushes its events into the same queue that the loop is given below, so the loop
    // can see when they pile up. The callback holds its own share of the queue, which therefore
    // lives as long as the terminal does.
    auto shared = std::make_shared<term::FairLocked<term::Term>>(24, 80, term::Config {}, [queue](term::Event e) { queue->push(std::move(e)); });
    constexpr int rounds = 100000;
    term::SpawnOptions o;
    o.shell = "/bin/sh";
    // A status request and a bell a round: two events that do not join.
    o.args = { "-c", "i=0; while [ $i -lt " + std::to_string(rounds) + " ]; do printf '\\033[5n\\a'; i=$((i+1)); done; echo finished" };
    auto pty = term::Pty::spawn(o, { 24, 80, 10, 20 });
    ASSERT_TRUE(pty) << pty.error();
    term::EventLoop loop(shared, std::move(*pty), queue);
    // Far more than the queue holds can come from one read of the PTY, but no more.
    size_t const bound = term::EventQueue::limit + 2 * (term::EventLoop::read_size / 6) + 2;
    size_t bells = 0, largest = 0;
    std::string replies;
    bool exited = false;
    // The deadline only ends a run that hangs. Normally the loop stops at the child's exit event.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120); !exited && std::chrono::steady_clock::now() < deadline;) {
        // A slow taker.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto events = queue->take();
        // Remembers the largest batch. If the loop went on reading while the taker slept, the
        // batches would grow with the output and break the bound.
        largest = std::max(largest, events.size());
        for (auto& e : events) {
            // Replies are collected here and not passed on, as the script never reads its input.
            if (e.kind == term::EventKind::Bell)
                ++bells;
            else if (e.kind == term::EventKind::PtyWrite)
                replies += e.text;
            else if (e.kind == term::EventKind::ChildExit)
                exited = true;
        }
    }
    ASSERT_TRUE(exited);
    EXPECT_LE(largest, bound);
    // Both totals are exact, so holding back the program may lose nothing: one bell a round, and
    // one reply of four bytes, ESC [ 0 n, to each status request.
    EXPECT_EQ(bells, size_t(rounds));
    EXPECT_EQ(replies.size(), size_t(rounds) * 4);
    EXPECT_NE(term_test::screen_text(*shared->lock()).find("finished"), std::string::npos);
}

// A program that does not exist is reported by spawn itself and not as a child that exits at once.
// Only the start of the message is compared, because the system's reason follows it.
TEST_F(Pty, AProgramThatCannotStartIsAnError)
{
    term::SpawnOptions o;
    o.shell = "/nonexistent/program";
    auto pty = term::Pty::spawn(o, {});
    ASSERT_FALSE(pty);
    EXPECT_TRUE(pty.error().starts_with("cannot open a pseudo terminal: ")) << pty.error();
}

// The same program output, rendered by tmux and by the core.
class AgainstTmux : public Pty {
protected:
    // The base runs first so that the home exists. Skipping here keeps the test body from running
    // on a machine without tmux.
    void SetUp() override
    {
        Pty::SetUp();
        if (!m_tmux.available())
            GTEST_SKIP() << "tmux is not installed";
    }
    // The first element is the program and the rest its arguments, so argv must not be empty. The
    // fixed locale keeps sorting and character widths from depending on the machine, and the "-"
    // keeps less from writing a history file.
    term::SpawnOptions program(std::vector<std::string> argv)
    {
        term::SpawnOptions o;
        o.shell = argv[0];
        o.args.assign(argv.begin() + 1, argv.end());
        o.working_directory = m_home;
        o.env = { { "HOME", m_home.string() }, { "LANG", "C.UTF-8" }, { "LC_ALL", "C.UTF-8" }, { "LESSHISTFILE", "-" } };
        return o;
    }
    term_test::Tmux m_tmux;
};

TEST_F(AgainstTmux, ByteStreamsThroughCat)
{
    for (char const* name : { "sequences.txt", "scrolling.txt", "document.txt" }) {
        PtySession s(program({ "cat", fixture(name).string() }), 80, 24);
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(s.wait_exit());
        // cat has ended by now, so the screen is final and can be compared without waiting for it
        // to settle.
        EXPECT_EQ(s.screen(), m_tmux.render_file(fixture(name), 80, 24, m_home)) << name;
    }
}

TEST_F(AgainstTmux, ReflowOnResize)
{
    // Output that stays put while both are resized narrower, then wider,
    // shorter and taller.
    std::vector<std::string> argv = { "sh", "-c", "cat \"$1\"; exec sleep 600", "sh", fixture("document.txt").string() };
    PtySession s(program(argv), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    // The returned name stands for this tmux session in all later calls, up to the kill that ends
    // it.
    std::string name = m_tmux.start(argv, 80, 24, m_home);
    ASSERT_TRUE(s.wait_for_text("119 plain"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "119 plain"));
    // Columns come first here, while the terminal's resize takes lines first. Each size starts
    // from the result of the one before, so a line joined or split wrongly would carry on into the
    // next comparison.
    std::pair<int, int> sizes[] = { { 50, 24 }, { 33, 10 }, { 90, 30 }, { 80, 24 } };
    for (auto [columns, lines] : sizes) {
        {
            // Only the terminal is resized, not the PTY. The child is asleep by then and would not
            // redraw, so the reflow alone decides what the screen shows.
            auto t = s.term()->lock();
            t->resize(lines, columns);
        }
        m_tmux.resize(name, columns, lines);
        EXPECT_EQ(s.screen(), m_tmux.settled_capture(name)) << columns << "x" << lines;
    }
    // The program sleeps for ten minutes, so the session would outlive the test if it were not
    // ended here.
    m_tmux.kill(name);
}

TEST_F(AgainstTmux, LsColor)
{
    auto dir = m_home / "listing";
    std::filesystem::create_directories(dir / "a-directory");
    // Names of different kinds, so that ls has several colours to choose from and its colour codes
    // fall between the names.
    for (auto name : { "plain.txt", "archive.tar.gz", "image.png", "script.sh", "README" })
        (void)base::write_file_atomic(dir / name, "x");
    std::filesystem::permissions(dir / "script.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    std::filesystem::create_symlink("plain.txt", dir / "link");
    // The fixed width of 60 makes ls lay out its columns alike on both sides, without asking the
    // terminal.
    std::vector<std::string> argv = { "ls", "--color=always", "-C", "-w", "60", dir.string() };
    PtySession s(program(argv), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.screen(), m_tmux.render_command(argv, 80, 24, m_home));
    // Colours reached the cells: the directory is drawn in a colour.
    auto t = s.term()->lock();
    bool coloured = false;
    // The screen comparison covers only text, so the colour is looked up in the cells. In 60
    // columns the seven names take two rows, filled column by column, and README sorts first in
    // this locale. "a-directory" therefore starts the second row, which is index 1.
    for (int c = 0; c < t->columns(); ++c)
        if (t->grid()[1][c].c == U'a' && t->grid()[1][c].fg == term::Color::named(term::NamedColor::Blue))
            coloured = true;
    EXPECT_TRUE(coloured);
}

// Returns the first executable match, or nothing. The order of the directories counts before the
// order of the names, which only decides within one directory.
std::optional<std::string> find_program(std::vector<std::string> const& names)
{
    char const* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        // Without a further colon this is npos, and substr then takes all that is left, so the
        // last directory is searched too before the function gives up.
        size_t colon = rest.find(':');
        std::filesystem::path dir(std::string(rest.substr(0, colon)));
        for (auto const& name : names)
            if (!dir.empty() && access((dir / name).c_str(), X_OK) == 0)
                return (dir / name).string();
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

TEST_F(AgainstTmux, VimScreens)
{
    // The full vim when present, else the small one the setup installs.
    auto vim = find_program({ "vim", "vim.tiny" });
    if (!vim)
        GTEST_SKIP() << "no vim";
    // No vimrc and no viminfo, so both copies start alike. No swap file either: both have the same
    // document open, and the second would otherwise stop at a warning about the first one's file.
    std::vector<std::string> argv = { *vim, "-u", "NONE", "-N", "-i", "NONE", "-n", fixture("document.txt").string() };
    PtySession s(program(argv), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    std::string name = m_tmux.start(argv, 80, 24, m_home);
    ASSERT_TRUE(s.wait_for_text("000 plain line"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "000 plain line"));
    // The marker may appear before vim has drawn the rest, so both sides are left to settle before
    // they are compared.
    EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name));
    {
        auto t = s.term()->lock();
        EXPECT_TRUE(t->mode() & term::mode::alt_screen);
    }

    // Jump to a line, show numbers, delete a line, split the window.
    struct Step {
        std::string bytes;
        std::vector<std::string> keys;
        std::string marker;
    };
    Step steps[] = {
        { "60G", { "60G" }, "060 plain" },
        { ":set number\r", { ":set number", "Enter" }, " 60 059" },
        { "dd", { "dd" }, " 60 060" },
        { ":split\r", { ":split", "Enter" }, "[+]" },
        { "\x1b:q!\r", { "Escape", ":q!", "Enter" }, "" },
    };
    for (auto const& step : steps) {
        s.write(step.bytes);
        m_tmux.send_keys(name, step.keys);
        // The last step has nothing to wait for: it only closes one of the two windows, on both
        // sides, and ends the loop.
        if (step.marker.empty())
            break;
        ASSERT_TRUE(s.wait_for_text(step.marker)) << step.bytes << "\n" << s.screen();
        ASSERT_TRUE(m_tmux.wait_for_text(name, step.marker)) << step.bytes;
        EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name)) << step.bytes;
    }
    // The escape leaves whatever mode vim is in, and the "!" is needed because the deleted line
    // was never saved.
    s.write("\x1b:qa!\r");
    ASSERT_TRUE(s.wait_exit());
    // Back on the primary screen with nothing of vim left.
    auto t = s.term()->lock();
    EXPECT_FALSE(t->mode() & term::mode::alt_screen);
    m_tmux.kill(name);
}

TEST_F(AgainstTmux, LessScreens)
{
    std::vector<std::string> argv = { "less", fixture("document.txt").string() };
    PtySession s(program(argv), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    std::string name = m_tmux.start(argv, 80, 24, m_home);
    ASSERT_TRUE(s.wait_for_text("000 plain"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "000 plain"));
    EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name));
    // Space turns a page. The last row is the prompt's, so the first page has 23 rows, 000 to 022
    // at most, and 023 can only show after the turn.
    s.write(" ");
    m_tmux.send_keys(name, { "Space" });
    ASSERT_TRUE(s.wait_for_text("023 plain"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "023 plain"));
    EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name));
    // The wait looks for other words than the ones searched for, so the pattern echoed in the
    // prompt cannot end it early.
    s.write("/wraps past\r");
    m_tmux.send_keys(name, { "/wraps past", "Enter" });
    ASSERT_TRUE(s.wait_for_text("039 a long"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "039 a long"));
    EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name));
    s.write("q");
    ASSERT_TRUE(s.wait_exit());
    m_tmux.kill(name);
}

TEST_F(AgainstTmux, ReadlineEditingAcrossAWrap)
{
    std::vector<std::string> argv = { "/bin/bash", "--norc", "--noprofile" };
    auto options = program(argv);
    options.env["PS1"] = "$ ";
    options.env["HISTFILE"] = "/dev/null";
    PtySession s(options, 40, 10);
    ASSERT_TRUE(s.started()) << s.error();
    // The prompt and history settings are handed to tmux's bash through env, to match the options
    // of the session above.
    std::string name = m_tmux.start({ "env", "PS1=$ ", "HISTFILE=/dev/null", "/bin/bash", "--norc", "--noprofile" }, 40, 10, m_home);
    ASSERT_TRUE(s.wait_for_text("$"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "$"));
    // A line longer than the screen is wide, edited in the middle, then run.
    std::string line = "echo one two three four five six seven eight nine ten";
    s.write(line);
    // With -l tmux sends the text as it is. Without it, words such as Left or Enter are taken as
    // key names.
    m_tmux.send_keys(name, { "-l", line });
    // Three steps left put the cursor before "ten". Two backspaces remove the blank and the "e" of
    // "nine", and XY makes it "ninXYten". ^A then goes to the start, where the "#" turns the line
    // into a comment, so Enter runs nothing and only brings a new prompt.
    s.write("\x1b[D\x1b[D\x1b[D\x7f\x7fXY\x01#\r");
    m_tmux.send_keys(name, { "Left", "Left", "Left", "BSpace", "BSpace" });
    m_tmux.send_keys(name, { "-l", "XY" });
    m_tmux.send_keys(name, { "C-a" });
    m_tmux.send_keys(name, { "-l", "#" });
    m_tmux.send_keys(name, { "Enter" });
    // The next prompt is part of the marker, so the wait ends only after Enter has been handled.
    ASSERT_TRUE(s.wait_for_text("XYten\n$")) << s.screen();
    ASSERT_TRUE(m_tmux.wait_for_text(name, "XYten\n$")) << m_tmux.capture(name);
    EXPECT_EQ(s.settled_screen(), m_tmux.settled_capture(name));
    s.write("exit\r");
    ASSERT_TRUE(s.wait_exit());
    m_tmux.kill(name);
}

TEST_F(AgainstTmux, TopScreen)
{
    // With a minute between updates, the screen stays as first drawn while the test looks at it.
    std::vector<std::string> argv = { "top", "-d", "60", "-n", "2" };
    PtySession s(program(argv), 80, 24);
    ASSERT_TRUE(s.started()) << s.error();
    std::string name = m_tmux.start(argv, 80, 24, m_home);
    ASSERT_TRUE(s.wait_for_text("COMMAND"));
    ASSERT_TRUE(m_tmux.wait_for_text(name, "COMMAND"));
    std::string ours = s.settled_screen();
    std::string theirs = m_tmux.capture(name);
    // Numbers differ from run to run; the layout does not.
    auto header = [](std::string const& screen) {
        size_t at = screen.find("PID");
        size_t start = screen.rfind('\n', at) + 1;
        return screen.substr(start, screen.find('\n', at) - start);
    };
    auto count_lines = [](std::string const& screen) { return std::count(screen.begin(), screen.end(), '\n'); };
    EXPECT_TRUE(ours.starts_with("top - ")) << ours;
    EXPECT_EQ(header(ours), header(theirs));
    EXPECT_EQ(count_lines(ours), count_lines(theirs));
    // Ends top at once, without waiting for the second update that -n 2 allows.
    s.write("q");
    ASSERT_TRUE(s.wait_exit());
    m_tmux.kill(name);
}

}
