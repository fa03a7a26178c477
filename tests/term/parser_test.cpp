/*
 * Feeds byte strings to a term::Parser and checks which callbacks it makes on a performer. The
 * Recorder splits these in two: characters go to one string, while controls and sequences go to a
 * log with one entry per action, so a test compares just the side it is about. The parser keeps
 * its state from one advance call to the next. The table tests therefore use a new parser for each
 * case, and the chunk and random-byte tests lean on that carried state.
 */
#include <gtest/gtest.h>

#include <random>

#include "term/parser.h"

namespace {

// Records what the parser recognised as one line per action.
struct Recorder : term::Performer {
    // Holds everything but text, in the order the parser reported it.
    std::vector<std::string> log;
    std::u32string printed;

    void print_ascii(std::string_view s) override
    {
        // Widened byte by byte into the same string that print fills, so a test sees one text
        // whichever callback brought it.
        for (char c : s)
            printed.push_back(char32_t(c));
    }
    void print(char32_t c) override { printed.push_back(c); }
    void execute(uint8_t b) override { log.push_back("exec " + std::to_string(b)); }
    void csi_dispatch(term::Params const& p, std::string_view inter, bool ignored, char action) override
    {
        std::string s = "csi ";
        s += std::string(inter);
        for (size_t i = 0; i < p.size(); ++i) {
            // Rebuilds the separators from is_sub, so 38:2 and 38;2 give different logs. An empty
            // parameter reads back as 0.
            if (i)
                s += p.is_sub(i) ? ":" : ";";
            s += std::to_string(p.get(i));
        }
        s += action;
        if (ignored)
            s += " ignored";
        log.push_back(s);
    }
    void esc_dispatch(std::string_view inter, bool, uint8_t b) override
    {
        log.push_back("esc " + std::string(inter) + char(b));
    }
    void osc_dispatch(std::string_view const* params, size_t count, bool bell) override
    {
        std::string s = "osc";
        for (size_t i = 0; i < count; ++i)
            s += " [" + std::string(params[i]) + "]";
        // Keeps the terminator in the entry, since BEL and ST both end an OSC.
        s += bell ? " bel" : " st";
        log.push_back(s);
    }
};

// Ends every entry with a bar, so an empty log gives an empty string and two entries cannot pass
// for one.
std::string join(std::vector<std::string> const& v)
{
    std::string out;
    for (auto const& s : v)
        out += s + "|";
    return out;
}

TEST(Parser, RecognisesSequences)
{
    struct Case {
        std::string bytes;
        std::string log;
    };
    // ST is ESC and a backslash: the ESC already ends the string, so the backslash shows up as an
    // escape dispatch of its own. "\x1b" "7" is written as two literals because a hex escape would
    // otherwise swallow the 7.
    Case cases[] = {
        { "\x1b[1;31m", "csi 1;31m|" },
        { "\x1b[38:2::10:20:30m", "csi 38:2:0:10:20:30m|" },
        { "\x1b[?1049h", "csi ?1049h|" },
        { "\x1b[ q", "csi  q|" },
        { "\x1b[;5H", "csi 0;5H|" },
        { "\x1b[>c", "csi >c|" },
        { "\x1b" "7\x1b(0", "esc 7|esc (0|" },
        { "\x1b]0;a;b\x07", "osc [0] [a] [b] bel|" },
        { "\x1b]8;;http://x\x1b\\", "osc [8] [] [http://x] st|esc \\|" },
        { "\r\n\x08", "exec 13|exec 10|exec 8|" },
        // A control inside a CSI runs at once; the sequence carries on.
        { "\x1b[1\n2H", "exec 10|csi 12H|" },
        // CAN aborts the sequence.
        { "\x1b[12\x18m", "exec 24|" },
        // DCS payloads are swallowed up to ST.
        { "\x1bP1$r0m\x1b\\", "esc \\|" },
    };
    for (auto const& c : cases) {
        term::Parser parser;
        Recorder r;
        parser.advance(r, c.bytes);
        EXPECT_EQ(join(r.log), c.log) << c.bytes;
    }
}

TEST(Parser, TooManyParametersAreIgnored)
{
    std::string seq = "\x1b[";
    for (int i = 0; i < 40; ++i)
        seq += "1;";
    seq += "m";
    term::Parser parser;
    Recorder r;
    parser.advance(r, seq);
    // Even an overlong sequence is dispatched once, with the flag set. The assert also guards the
    // index below.
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_TRUE(r.log[0].ends_with("ignored"));
}

TEST(Parser, DecodesUtf8AcrossChunksAndReplacesBrokenSequences)
{
    struct Case {
        std::string bytes;
        std::u32string text;
    };
    // In the overlong, surrogate and out-of-range cases the second byte is not allowed after the
    // first, so each byte is replaced on its own. In the last case two good bytes wait for a
    // third, so they share one replacement.
    Case cases[] = {
        { "a\xc3\xa9z", U"aéz" },
        { "\xe4\xb8\xad\xf0\x9f\x98\x80", U"中😀" },
        { "\xc3", U"" },                       // incomplete, waits for more
        { "\xc3(", U"\uFFFD(" },                // broken by ASCII
        { "\xe0\x80\x80", U"\uFFFD\uFFFD\uFFFD" }, // overlong: one per maximal subpart
        { "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD" }, // surrogate
        { "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "\xe4\xb8" "\x1b[m", U"\uFFFD" },
    };
    for (auto const& c : cases) {
        term::Parser parser;
        Recorder r;
        parser.advance(r, c.bytes);
        EXPECT_EQ(r.printed, c.text) << c.bytes;
    }
    // Every split of a multi-byte character decodes the same.
    std::string s = "x中y😀";
    // The string has 1 + 3 + 1 + 4 = 9 bytes, so the cut runs from 0 to 9 and the two ends pass an
    // empty chunk.
    for (size_t cut = 0; cut <= s.size(); ++cut) {
        term::Parser parser;
        Recorder r;
        parser.advance(r, s.substr(0, cut));
        parser.advance(r, s.substr(cut));
        EXPECT_EQ(r.printed, U"x中y😀") << cut;
    }
}

TEST(Parser, SurvivesRandomBytes)
{
    // A fixed seed, so a failing run can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    term::Parser parser;
    Recorder r;
    for (int round = 0; round < 200; ++round) {
        std::string chunk;
        for (int i = 0; i < 512; ++i)
            chunk.push_back(char(byte(rng)));
        parser.advance(r, chunk);
    }
    // Back to the ground state after a terminator: plain text prints.
    parser.advance(r, "\x18");
    // Cleared only after the CAN, which may itself print a replacement for a character left half
    // finished.
    r.printed.clear();
    parser.advance(r, "ok");
    EXPECT_EQ(r.printed, U"ok");
}

}
