#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <unistd.h>

#include "base/fs.h"
#include "base/spawn.h"
#include "base/utf8.h"

TEST(Utf8, LossyByMaximalSubparts)
{
    struct Case {
        std::string in;
        std::string out;
    };
    std::string const r = "\xEF\xBF\xBD";
    Case const cases[] = {
        { "plain", "plain" },
        { "a\xFF" "b", "a" + r + "b" },
        // A truncated three-byte sequence is one maximal subpart.
        { "\xE2\x82" "x", r + "x" },
        // Surrogates encoded in UTF-8 are ill-formed at the second byte.
        { "\xED\xA0\x80", r + r + r },
        { "\xF0\x9F\x98", r },
        { "\xC0\xAF", r + r },
        { "\xF4\x90\x80\x80", r + r + r + r },
        { "\xE6\x97\xA5\xE6", "\xE6\x97\xA5" + r },
    };
    for (auto const& c : cases)
        EXPECT_EQ(base::utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8, Utf16Offsets)
{
    std::string s = "a\xE6\x97\xA5\xF0\x9F\x98\x80z"; // a, 日, 😀, z
    EXPECT_EQ(base::utf16_length(s), 5u);
    EXPECT_EQ(base::utf16_to_byte(s, 2), 4u);
    EXPECT_EQ(base::utf16_to_byte(s, 3), 4u); // inside the surrogate pair snaps back
    EXPECT_EQ(base::utf16_to_byte(s, 4), 8u);
    EXPECT_EQ(base::byte_to_utf16(s, 8), 4u);
}

TEST(Text, CaseAndTrim)
{
    EXPECT_EQ(base::to_upper("straße"), "STRASSE");
    EXPECT_EQ(base::to_lower("ÀÉÎ"), "àéî");
    EXPECT_EQ(base::trim("\u3000 x y\u00A0\n"), "x y");
    EXPECT_EQ(base::trim(" \t "), "");
    EXPECT_EQ(base::trim_start("  a "), "a ");
    EXPECT_EQ(base::trim_end("  a "), "  a");
}

// Names as `ls -b` writes them, checked against the real `ls` on real files:
// control characters, C1 controls and broken UTF-8 escaped, everything else as it is.
TEST(Text, VisibleNamesReadAsLsEscapesThem)
{
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("visible-names-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> const names { "a\nb", "tab\there", "bell\a\b\f\v\r", "esc\x1b[31m", "del\x7f", "c1\xc2\x85x", "bad\xff\xfe", "cut\xe2\x82", "ünï日本",
        "plain.txt" };
    for (auto const& n : names)
        ASSERT_TRUE(base::write_file_atomic(dir / n, "").is_ok()) << n;
    base::SpawnOptions options;
    options.argv = { "ls", "-b", "-1", "-U", dir.string() };
    options.env = { { "LC_ALL", "C.UTF-8" } };
    auto listed = base::run(options);
    fs::remove_all(dir);
    ASSERT_TRUE(listed.is_ok() && listed->success());
    std::set<std::string> from_ls;
    std::istringstream lines(listed->out);
    for (std::string line; std::getline(lines, line);)
        from_ls.insert(line);
    for (auto const& n : names) {
        auto shown = base::visible_name(n);
        EXPECT_TRUE(from_ls.count(shown)) << shown;
        EXPECT_EQ(shown.find('\n'), std::string::npos);
    }
}
