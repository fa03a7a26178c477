#include <gtest/gtest.h>

#include <cmath>

#include "sound/deck.h"
#include "sound/songs.h"

using namespace sound;
using namespace sound::deck;

TEST(Songs, RowsAreWellFormed)
{
    for (std::uint8_t t = 0; t < TRACK_COUNT; ++t) {
        Song const* s = song(t);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->track, t);
        EXPECT_EQ(s->arp_pattern.size(), 16u);
        for (int bar = 0; bar < 16; ++bar) {
            for (std::string_view row : { (*s->lead_rows)[bar], (*s->counter_rows)[bar], s->bars[bar].bass }) {
                ASSERT_EQ(row.size(), 63u) << "track " << int(t) << " bar " << bar << ": " << row;
                for (unsigned pos = 0; pos < 16; ++pos)
                    EXPECT_NE(parse_token(row.substr(4 * pos, 3)), -3) << row;
            }
            DrumSet const& d = *s->bars[bar].drums;
            EXPECT_EQ(d.kick.size() + d.snare.size() + d.hat.size(), 48u);
        }
        EXPECT_NE(s->bars[7].drums, s->bars[6].drums) << "bar 7 is a fill";
        EXPECT_EQ(s->bars[15].drums, s->bars[7].drums);
    }
    EXPECT_FALSE(song(5));
    Chord const& sus = (*song(0)->chords)[14];
    EXPECT_EQ(sus, (Chord { 64, 69, 71, 76, 57, 59, 64 }));
}

TEST(Songs, HiveLeadHoldsTheFirstNoteOfEachBar)
{
    Song const& shared = *song(0);
    Song const& hive = *song(4);
    for (int bar = 0; bar < 16; ++bar) {
        std::string_view sparse = (*hive.lead_rows)[bar];
        EXPECT_EQ(sparse.substr(0, 3), (*shared.lead_rows)[bar].substr(0, 3));
        int notes = 0;
        for (unsigned pos = 0; pos < 16; ++pos) {
            if (parse_token(sparse.substr(4 * pos, 3)) >= 0) {
                ++notes;
                EXPECT_TRUE(pos == 0 || pos == 8);
            }
        }
        EXPECT_LE(notes, 2);
    }
    for (int bar = 0; bar < 16; ++bar) {
        for (unsigned pos = 0; pos < 16; ++pos) {
            int n = parse_token((*shared.counter_rows)[bar].substr(4 * pos, 3));
            if (n >= 0) {
                EXPECT_GE(n, 55);
                EXPECT_LE(n, 69);
            }
        }
    }
}

TEST(Songs, Tokens)
{
    struct Case {
        char const* token;
        int value;
    };
    Case const cases[] = { { "A-4", 69 }, { "G#2", 44 }, { "C-0", 12 }, { "...", -1 }, { "..x", -1 }, { "^^^", -2 },
        { "H-4", -3 }, { "A+4", -3 }, { "A-9", -3 }, { "A-", -3 } };
    for (Case const& c : cases)
        EXPECT_EQ(parse_token(c.token), c.value) << c.token;
}

TEST(Deck, StepsFollowTheGridAndCatchUp)
{
    Deck d(44100);
    double len = 44100.0 * 60 / 512;
    EXPECT_DOUBLE_EQ(len, 5167.96875);
    d.start(1, 0, 1000, len);
    EXPECT_EQ(d.next_step_sample(), 1000u);
    d.sample(999);
    EXPECT_EQ(d.step(), 0u);
    d.sample(1000);
    EXPECT_EQ(d.step(), 1u) << "a step exactly at the clock plays before the sample";
    // Chips swings: the odd 16th comes a fifth of a step late.
    EXPECT_EQ(d.next_step_sample(), 1000u + std::uint64_t(len + 0.2 * len));
    d.sample(1000 + std::uint64_t(5 * len));
    EXPECT_EQ(d.step(), 5u) << "late steps are all played, in order";
}

TEST(Deck, BarsFollowTheSharedGrid)
{
    Deck d(48000);
    double len = 5625;
    d.start(0, 272, 0, len);
    // Bar 1 of the song is F major.
    EXPECT_FLOAT_EQ(d.pad_target(0), note_freq(57, 48000));
    EXPECT_FLOAT_EQ(d.pad_target(2), note_freq(65, 48000));
    EXPECT_FLOAT_EQ(d.arp_note(3), note_freq(77, 48000));
    d.sample(272 * 5625);
    EXPECT_FLOAT_EQ(d.lead_note(), 72) << "bar 1 of the lead starts on C-5";
}

TEST(Deck, KickGainZeroNeitherSoundsNorDucks)
{
    Deck hive(48000);
    hive.start(4, 0, 0, 5625);
    for (int i = 0; i < 16; ++i)
        hive.sample(std::uint64_t(i) * 5625);
    EXPECT_EQ(hive.duck(), 0.0f);

    Deck west(48000);
    west.start(0, 0, 0, 5625);
    west.sample(0);
    EXPECT_NEAR(west.duck(), 1.0f, 1e-3);
}

TEST(Deck, ArpModes)
{
    // Chips cycles the chord at 60 notes a second while the arp sounds.
    Deck chips(48000);
    chips.start(1, 0, 0, 5625);
    for (int l = 0; l < LAYERS; ++l)
        chips.set_target(l, 1);
    chips.sample(2 * 5625);
    int first = chips.arp_index();
    for (int i = 1; i <= 850; ++i)
        chips.sample(2 * 5625 + i);
    EXPECT_EQ(chips.arp_index(), (first + 1) % 4);

    // Westworld moves one chord note per strike.
    Deck west(48000);
    west.start(0, 0, 0, 5625);
    west.sample(0);
    EXPECT_EQ(west.arp_index(), 1);
    west.sample(2 * 5625);
    EXPECT_EQ(west.arp_index(), 2);
}

TEST(Deck, StopSilencesAtOnce)
{
    Deck d(48000);
    d.start(0, 0, 0, 5625);
    for (int l = 0; l < LAYERS; ++l)
        d.set_target(l, 1);
    float loudest = 0;
    for (int i = 0; i < 2 * 5625; ++i)
        loudest = std::max(loudest, std::fabs(d.sample(i).left));
    EXPECT_GT(loudest, 0.01f);
    d.stop();
    EXPECT_FALSE(d.song());
    auto out = d.sample(2 * 5625);
    EXPECT_EQ(out.left, 0.0f);
    EXPECT_EQ(out.right, 0.0f);
}
