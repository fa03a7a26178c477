/*
 * Tries the file, process and clock helpers on the real system, with files in a temporary folder
 * and real child programs. The spawn tests repeat their cases with and without dies_with_parent,
 * and some with a nicer child, because these options change how a child is started while the
 * outcome must otherwise stay the same. The umask and the clock belong to the whole process, so
 * the tests that change them set them back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/spawn.h"

namespace fs = std::filesystem;

namespace {
// The process id and the test's name keep parallel runs and other tests apart. Leftovers under the
// same name are removed first, as process ids come round again; a second call in one test would
// therefore empty the folder.
fs::path temp_dir()
{
    auto dir = fs::temp_directory_path() / ("tarvel-base-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemp)
{
    auto dir = temp_dir();
    auto file = dir / "state.json";
    ASSERT_TRUE(base::write_file_atomic(file, "first").is_ok());
    ASSERT_TRUE(base::write_file_atomic(file, "second, longer").is_ok());
    EXPECT_EQ(base::read_file(file).value(), "second, longer");
    // One entry is the file itself, so neither write left its temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    auto secret = dir / "key";
    ASSERT_TRUE(base::write_file_atomic(secret, "k", 0600).is_ok());
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A missing folder is reported as an error; the write does not create it.
    auto failed = base::write_file_atomic(dir / "missing" / "x", "y");
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.error().find("cannot write"), std::string::npos);
}

TEST(Files, AtomicWriteGoesThroughLinksToTheirTarget)
{
    auto dir = temp_dir();
    fs::create_directories(dir / "dotfiles");
    auto target = dir / "dotfiles" / "settings.json";
    ASSERT_TRUE(base::write_file_atomic(target, "old").is_ok());
    // A relative link to an absolute one: both are followed.
    fs::create_symlink(target, dir / "middle");
    // The relative target counts from the folder of the link, not from the working directory of
    // the test.
    fs::create_symlink("middle", dir / "settings.json");
    ASSERT_TRUE(base::write_file_atomic(dir / "settings.json", "new").is_ok());
    // Replacing the link itself would leave a plain file here and the old text in the target.
    EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "middle"));
    EXPECT_EQ(base::read_file(target).value(), "new");
    // A dangling link gets its target made.
    fs::create_symlink(dir / "dotfiles" / "fresh.json", dir / "fresh.json");
    ASSERT_TRUE(base::write_file_atomic(dir / "fresh.json", "made").is_ok());
    EXPECT_EQ(base::read_file(dir / "dotfiles" / "fresh.json").value(), "made");
}

TEST(Files, CorruptCopyKeepsTheBytes)
{
    auto dir = temp_dir();
    auto file = dir / "config.json";
    ASSERT_TRUE(base::write_file_atomic(file, "{broken").is_ok());
    auto copy = base::keep_corrupt_copy(file).value();
    EXPECT_NE(copy.filename().string().find("config.json.corrupt-"), std::string::npos);
    EXPECT_EQ(base::read_file(copy).value(), "{broken");
}

// Both ways of starting a child: posix_spawn, and by hand for one that dies with us.
TEST(Spawn, ArgumentsEnvironmentAndPipes)
{
    for (bool bound : { false, true }) {
        base::SpawnOptions o;
        // The "sh" after the script becomes $0 and the last argument $1. Its space, semicolon and
        // $(x) must arrive untouched, as no shell may read them on the way. cat ends only when its
        // input is closed, so the run also shows that stdin is closed after the data.
        o.argv = { "sh", "-c", "printf '%s|%s|%s' \"$1\" \"$TARVEL_X\" \"${HOME-unset}\"; cat; echo err >&2; exit 3", "sh", "a b;$(x)" };
        // A variable without a value is removed from the child's environment, which makes the
        // script print "unset".
        o.env = { { "TARVEL_X", "set" }, { "HOME", std::nullopt } };
        o.stdin_data = "from stdin";
        o.dies_with_parent = bound;
        // An exit code other than 0 is still a result and not an error: value() works although the
        // script ends with 3.
        auto out = base::run(o).value();
        EXPECT_EQ(out.out, "a b;$(x)|set|unsetfrom stdin") << bound;
        EXPECT_EQ(out.err, "err\n") << bound;
        EXPECT_EQ(out.exit_code, 3) << bound;
    }
}

TEST(Spawn, WorkingDirectoryMissingProgramAndTimeout)
{
    auto dir = temp_dir();
    auto not_a_program = dir / "notes.txt";
    ASSERT_TRUE(base::write_file_atomic(not_a_program, "text").is_ok());
    for (bool bound : { false, true }) {
        base::SpawnOptions o;
        o.dies_with_parent = bound;
        o.argv = { "pwd" };
        o.cwd = dir;
        // The temporary folder may be reached through a link, so the expected path is resolved
        // first.
        EXPECT_EQ(base::run(o).value().out, fs::canonical(dir).string() + "\n") << bound;
        o.argv = { "tarvel-no-such-program" };
        EXPECT_TRUE(base::run(o).is_error()) << bound;
        // Found, but the exec itself fails.
        o.argv = { not_a_program.string() };
        EXPECT_TRUE(base::run(o).is_error()) << bound;
        o.argv = { "sleep", "10" };
        o.cwd.reset();
        o.timeout = std::chrono::milliseconds(100);
        // Running out of time is reported inside the result, unlike a program that cannot be
        // started, which is an error.
        auto slow = base::run(o).value();
        EXPECT_TRUE(slow.timed_out) << bound;
        EXPECT_FALSE(slow.success()) << bound;
    }
}

// A child asked to be nicer runs at our nice value plus that, whichever way it is started,
// and one not asked runs at ours.
TEST(Spawn, ANicerChildRunsAtALowerPriority)
{
    // -1 is a valid nice value as well as the sign of a failure, so only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    struct Case {
        bool bound;
        int nicer;
    };
    for (auto c : { Case { false, 0 }, Case { false, 5 }, Case { true, 5 }, Case { true, 0 } }) {
        base::SpawnOptions o;
        // Without arguments, nice prints the nice value it runs at.
        o.argv = { "nice" };
        o.dies_with_parent = c.bound;
        o.nicer = c.nicer;
        auto out = base::run(o).value();
        // 19 is the highest nice value: starting from 16, a child asked to be 5 nicer runs at 19,
        // not 21.
        EXPECT_EQ(out.out, std::to_string(std::min(19, ours + c.nicer)) + "\n") << c.bound << " " << c.nicer;
    }
}

// A process that starts a helper and is then killed outright: the helper asked
// to die with it goes too; any other is left running, also one started by hand to
// be nicer.
TEST(Spawn, AHelperBoundToItsParentEndsWhenTheParentIsKilled)
{
    // Reads the first three fields of the process's stat entry. A killed process stays listed as Z
    // until it is reaped, so that state counts as ended; a missing entry makes the reads fail and
    // counts as ended too.
    auto alive = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, comm, state;
        return stat >> pid_field >> comm >> state && state != "Z";
    };
    for (auto [bound, nicer] : { std::pair { true, 0 }, std::pair { false, 0 }, std::pair { false, 5 } }) {
        // The helper's process id comes back through this pipe, as the process that starts the
        // helper is killed and can return nothing else.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            base::SpawnOptions o;
            o.argv = { "sleep", "1000" };
            o.dies_with_parent = bound;
            o.nicer = nicer;
            auto helper = base::spawn(o);
            // A failed start is reported as -1, so the test hears of it instead of waiting.
            pid_t pid = helper ? helper->pid() : -1;
            (void)!::write(report[1], &pid, sizeof pid);
            ::raise(SIGKILL);
        }
        ::close(report[1]);
        pid_t helper = -1;
        // Our copy of the write end is already closed, so a parent that died before reporting
        // gives a short read and a failed check, not a hang.
        ASSERT_EQ(::read(report[0], &helper, sizeof helper), ssize_t(sizeof helper));
        ::close(report[0]);
        // This has to stop the test before the kill below, where -1 would address every process we
        // may signal.
        ASSERT_GT(helper, 0);
        ::waitpid(parent, nullptr, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The signal reaches a bound helper some time after its parent's death, so up to 10 s are
        // allowed. An unbound one is looked at once.
        while (bound && alive(helper) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(alive(helper), !bound) << bound;
        if (!bound)
            ::kill(helper, SIGKILL);
    }
}

// A descriptor opened without close-on-exec elsewhere in the process (libdbus's pipe to the
// helper it starts, while SDL starts) never reaches a child, however it is started: the pipe's
// reader sees its end at once, not once the child ends.
TEST(Spawn, AChildHoldsNoDescriptorButItsStreams)
{
    for (auto [bound, nicer] : { std::pair { false, 0 }, std::pair { true, 0 }, std::pair { false, 5 } }) {
        int leak[2];
        ASSERT_EQ(::pipe(leak), 0);
        base::SpawnOptions o;
        o.argv = { "sleep", "1000" };
        o.dies_with_parent = bound;
        o.nicer = nicer;
        // The child sleeps far longer than the test takes, so an end of the pipe seen below cannot
        // come from the child's own exit.
        auto child = base::spawn(o);
        ::close(leak[1]);
        ASSERT_TRUE(child.is_ok()) << child.error();
        // With our write end closed, a hang-up means that nobody holds one any more. The timeout
        // of 0 asks for the state right now: a child that had inherited the end would make poll
        // return 0.
        pollfd p { leak[0], POLLIN, 0 };
        EXPECT_EQ(::poll(&p, 1, 0), 1) << bound << " " << nicer;
        EXPECT_TRUE(p.revents & POLLHUP) << bound << " " << nicer;
        ::close(leak[0]);
        child->kill(SIGKILL);
        // Reaps the killed child, so no zombie is left for the next round.
        child->wait();
    }
}

TEST(Clock, TestClockMovesBothClocks)
{
    base::TestClock test;
    // The clock in use is now a local object, so it has to be replaced before the test returns.
    base::set_clock(&test);
    auto start = base::clock().now();
    auto millis = base::unix_millis();
    test.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(base::clock().now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(base::unix_millis() - millis, 1500);
    // Null brings back the real clock, whose seconds are past 1.7 billion.
    base::set_clock(nullptr);
    EXPECT_GT(base::unix_seconds(), 1'700'000'000);
}

TEST(Files, NewFilesAreMadeForTheOwnerAndReplacedOnesKeepTheirMode)
{
    auto dir = temp_dir();
    auto file = dir / "settings.json";
    auto mode = [&] { return static_cast<unsigned>(fs::status(file).permissions() & fs::perms::all); };
    // Whatever the umask lets through.
    auto old_mask = ::umask(0);
    ASSERT_TRUE(base::write_file_atomic(file, "{}").is_ok());
    // With a umask of 0 nothing is masked, so the owner-only mode comes from the write itself.
    EXPECT_EQ(mode(), 0600u);
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(base::write_file_atomic(file, "{\"a\":1}").is_ok());
    // The group's read bit was set on the old file and survives its replacement, though no mode
    // was passed.
    EXPECT_EQ(mode(), 0640u);
    ::chmod(file.c_str(), 0600);
    ::umask(022);
    ASSERT_TRUE(base::write_file_atomic(file, "{\"a\":2}").is_ok());
    EXPECT_EQ(mode(), 0600u);
    ::umask(old_mask);
    EXPECT_EQ(base::read_file(file).value(), "{\"a\":2}");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(Files, PrivateTreesWhateverTheUmask)
{
    auto dir = temp_dir();
    // Looks at the entry itself and does not follow a link.
    auto mode = [](fs::path const& p) { return static_cast<unsigned>(fs::symlink_status(p).permissions() & fs::perms::all); };
    auto old_mask = ::umask(0);
    // Missing folders are made owner-only, all the way down.
    auto data = dir / "data";
    ASSERT_TRUE(base::make_private_dirs(data / "hives" / "one").is_ok());
    EXPECT_EQ(mode(data), 0700u);
    EXPECT_EQ(mode(data / "hives" / "one"), 0700u);
    // Folders that already exist are no error, but a plain file in the way is.
    EXPECT_TRUE(base::make_private_dirs(data / "hives").is_ok());
    ASSERT_TRUE(base::write_file_atomic(data / "hives" / "f", "x").is_ok());
    EXPECT_TRUE(base::make_private_dirs(data / "hives" / "f").is_error());

    // A tree left open is closed; an executable stays the owner's to run; links
    // and what they point at are left alone.
    auto outside = dir / "outside.txt";
    ASSERT_TRUE(base::write_file_atomic(outside, "o", 0644).is_ok());
    ::chmod(outside.c_str(), 0644);
    fs::create_directories(data / "bin" / "deep" / "er");
    fs::create_symlink(outside, data / "bin" / "link");
    ::chmod(dir.c_str(), 0751);
    // This link leads back to the parent of the tree. Following it would change the parent's 0751
    // and come round to the tree again.
    fs::create_symlink(dir, data / "dir-link");
    ASSERT_TRUE(base::write_file_atomic(data / "bin" / "tool", "#!/bin/sh\n", 0755).is_ok());
    ASSERT_TRUE(base::write_file_atomic(data / "bin" / "deep" / "er" / "trace.jsonl", "{}\n", 0666).is_ok());
    for (auto const& p : { data, data / "bin", data / "bin" / "deep", data / "bin" / "deep" / "er", data / "hives" / "one" })
        ::chmod(p.c_str(), 0777);
    ASSERT_TRUE(base::tighten_tree(data).is_ok());
    for (auto const& p : { data, data / "bin", data / "bin" / "deep", data / "bin" / "deep" / "er", data / "hives", data / "hives" / "one" })
        EXPECT_EQ(mode(p), 0700u) << p;
    // Rights of group and others go, and the owner's stay: 0755 becomes 0700 and 0666 becomes
    // 0600.
    EXPECT_EQ(mode(data / "bin" / "tool"), 0700u);
    EXPECT_EQ(mode(data / "bin" / "deep" / "er" / "trace.jsonl"), 0600u);
    EXPECT_EQ(mode(data / "hives" / "f"), 0600u);
    EXPECT_EQ(mode(outside), 0644u);
    EXPECT_EQ(mode(dir), 0751u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / "bin" / "link")));

    // A data directory that is a link is not taken for a folder of ours.
    fs::create_symlink(data, dir / "linked");
    EXPECT_TRUE(base::tighten_tree(dir / "linked").is_error());
    ::umask(old_mask);
}

TEST(Files, StaleTemporariesOfEndedProcessesAreRemoved)
{
    auto dir = temp_dir();
    // A process that has ended: one of our own children, reaped.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string const mine = ".state.json.tmp-" + std::to_string(::getpid()) + "-ab12";
    std::string const stale = ".state.json.tmp-" + std::to_string(gone) + "-cd34";
    // Each of these misses one condition for removal: the first belongs to a process still
    // running, the second is no temporary, the third has no number as process id and the last
    // lacks the leading dot.
    std::string const kept[] = { mine, "state.json", ".state.json.tmp-x-1", "notes.tmp-" + std::to_string(gone) + "-1" };
    for (auto const& name : kept)
        ASSERT_TRUE(base::write_file_atomic(dir / name, "x").is_ok());
    ASSERT_TRUE(base::write_file_atomic(dir / stale, "half").is_ok());
    base::remove_stale_temporaries(dir);
    EXPECT_FALSE(fs::exists(dir / stale));
    for (auto const& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}
