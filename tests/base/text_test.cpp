#include <gtest/gtest.h>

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
