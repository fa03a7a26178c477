/*
 * Checks how a terminal's label is chosen from several sources, and how typed text becomes a
 * custom name or is dropped. Both are tested as plain function calls, with no window or shell.
 */
#include <gtest/gtest.h>

#include "app/terminal/label.h"

using project::LabelSources;

TEST(TerminalLabel, RulesInOrder)
{
    struct Case {
        LabelSources sources;
        size_t language;
        char const* label;
    };
    // The first field wins even when it is an empty string, as the last row shows. The second
    // string counts only with the flag set, then comes the third, then a numbered default. The
    // number is zero-based, so 2 gives 3, and language 7 falls back to English.
    Case const cases[] = {
        { { {}, false, {}, "", 0 }, 0, "Terminal 1" },
        { { {}, false, {}, "", 0 }, 1, "终端 1" },
        { { {}, false, {}, "", 2 }, 2, "ターミナル3" },
        { { {}, false, {}, "", 0 }, 7, "Terminal 1" },
        { { {}, false, {}, "vim main.rs", 0 }, 0, "vim main.rs" },
        { { {}, true, "Fix the parser", "zsh", 0 }, 0, "Fix the parser" },
        { { {}, false, "Fix the parser", "zsh", 0 }, 0, "zsh" }, // another agent never shows a session title
        { { "mine", true, "Fix the parser", "zsh", 0 }, 0, "mine" },
        { { "", false, {}, "zsh", 0 }, 0, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(project::terminal_label(c.sources, c.language), c.label);
}

TEST(TerminalLabel, RenameCommits)
{
    EXPECT_EQ(project::custom_name_from("  word \t"), std::optional<std::string>("word"));
    EXPECT_EQ(project::custom_name_from(" \u3000 "), std::nullopt);
    // A pasted megabyte is cut to the cap, never inside a character.
    std::string long_name;
    // Each character is three bytes in UTF-8, so a cut inside one would leave a size that is not a
    // multiple of three. A whole-character cut loses at most two bytes below the cap.
    while (long_name.size() < (1 << 20))
        long_name += "名";
    auto capped = project::custom_name_from(long_name);
    ASSERT_TRUE(capped);
    EXPECT_LE(capped->size(), project::MAX_NAME_BYTES);
    EXPECT_EQ(capped->size() % 3, 0u);
    EXPECT_GE(capped->size(), project::MAX_NAME_BYTES - 2);
    // The typed text is compared after trimming, so the padded label counts as unchanged.
    EXPECT_FALSE(project::commit_renames(false, " Terminal 1 ", "Terminal 1"));
    EXPECT_TRUE(project::commit_renames(true, "Terminal 1", "Terminal 1"));
    EXPECT_TRUE(project::commit_renames(false, "build", "Terminal 1"));
}
