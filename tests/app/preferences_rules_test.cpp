// The preferences' small rules: level steps and percentages, font-size bounds,
// the shortest decimal, the masked key, element-id forms of the text fields,
// the card-width match, the Keyboard page's lines and the About page's line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/preferences/controls.h"
#include "app/preferences/fields.h"
#include "app/preferences/pages.h"
#include "app/preferences/preferences.h"
#include "app/preferences/prefs.h"
#include "app/preferences/texts.h"
#include "texts/i18n.h"

// A namespace of its own keeps the using-directives out of the next file in a batch.
namespace preferences_rules_test {

using namespace preferences;

TEST(PrefsRules, LevelStepsLandOnTenthsWithinZeroAndOne)
{
    struct Case {
        float from;
        float down;
        float up;
    };
    // The table fits moving by a tenth, rounding to the nearest tenth and holding the result to
    // 0..1. Up from 0.05 is 0.15, so 0.2; down from 0.95 is 0.85, so 0.9. At 0 and 1 the outward
    // step stays where it is.
    for (auto [from, down, up] : { Case { 0.6f, 0.5f, 0.7f }, { 0.95f, 0.9f, 1.0f }, { 0.96f, 0.9f, 1.0f }, { 0.05f, 0.0f, 0.2f }, { 0.1f, 0.0f, 0.2f },
             { 1.0f, 0.9f, 1.0f }, { 0.0f, 0.0f, 0.1f } }) {
        EXPECT_FLOAT_EQ(level_step_down(from), down) << from;
        EXPECT_FLOAT_EQ(level_step_up(from), up) << from;
    }
    // EXPECT_FLOAT_EQ takes -0.0 and 0.0 as equal, so the table above cannot see the sign; the
    // sign bit needs its own check.
    EXPECT_FALSE(std::signbit(level_step_down(0.05f))) << "never a negative zero or below";
}

TEST(PrefsRules, LevelPercentRoundsHalvesAwayFromZero)
{
    struct Case {
        float level;
        int percent;
    };
    // A percentage is not held to 0..100 here: -0.005 is -0.5 percent and becomes -1. 0.965 is
    // 96.5 percent and becomes 97.
    for (auto [level, percent] : { Case { 0.6f, 60 }, { 0.004f, 0 }, { 0.995f, 100 }, { 0.5f, 50 }, { 0.05f, 5 }, { 0.965f, 97 }, { -0.005f, -1 } })
        EXPECT_EQ(level_percent(level), percent) << level;
    // Casting a NaN or an out-of-range float to an integer is undefined in C++, so both need an
    // answer of their own: NaN gives 0 and a huge level stops at the int32 maximum.
    EXPECT_EQ(level_percent(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(level_percent(1e30f), std::numeric_limits<std::int32_t>::max());
}

TEST(PrefsRules, FontSizeStepsStopAtTenAndThirtyTwo)
{
    struct Case {
        float value;
        std::optional<float> minus;
        std::optional<float> plus;
    };
    // An empty optional means that there is no step that way. A step that would cross a bound is
    // refused, not shortened: 10.5 has no minus because 9.5 is under 10, and 31.5 has no plus
    // because 32.5 is over 32. A size already below the range, 9.5, can still step up.
    for (auto const& c : { Case { 17, 16.f, 18.f }, { 10, std::nullopt, 11.f }, { 11, 10.f, 12.f }, { 32, 31.f, std::nullopt }, { 10.5f, std::nullopt, 11.5f },
             { 31.5f, 30.5f, std::nullopt }, { 9.5f, std::nullopt, 10.5f } }) {
        auto steps = font_size_steps(c.value);
        EXPECT_EQ(steps.minus, c.minus) << c.value;
        EXPECT_EQ(steps.plus, c.plus) << c.value;
    }
    EXPECT_EQ(shortest_decimal(17), "17");
    EXPECT_EQ(shortest_decimal(13.5f), "13.5");
    EXPECT_EQ(shortest_decimal(13.3f), "13.3");
    // The float nearest 13.3 widens to a double of about 13.3000002, so a plain widening would put
    // those digits in the settings. The number has to match the shortest decimal instead.
    EXPECT_EQ(settings_number(13.3f)->dump(), "13.3");
    // Infinity has no decimal to store, so the result is empty and callers must test it before
    // reading it.
    EXPECT_FALSE(settings_number(std::numeric_limits<float>::infinity()));
}

TEST(PrefsRules, MaskedKeyShowsBulletsOrItsEnds)
{
    struct Case {
        char const* key;
        char const* shown;
    };
    // Up to eight characters each turn into a bullet, since four from either end would show the
    // whole key. From nine on, the ends stay around four bullets, whatever the length. The
    // Cyrillic row has nine letters in eighteen UTF-8 bytes, which proves that characters are
    // counted and not bytes.
    for (auto [key, shown] : { Case { "", "" }, { "abcdefgh", "••••••••" }, { "abcdefghi", "abcd••••fghi" }, { "sk-0123456789abcd", "sk-0••••abcd" },
             { "ключключк", "ключ••••лючк" } })
        EXPECT_EQ(masked_key(key), shown) << key;
}

TEST(PrefsRules, FieldIdsCarryTheProvider)
{
    EXPECT_EQ(debug_form(PrefField::ui_font()), "UiFont");
    EXPECT_EQ(debug_form(PrefField::shell()), "Shell");
    EXPECT_EQ(debug_form(PrefField::of_provider(PrefField::Kind::Name, "deepseek")), "Name(\"deepseek\")");
    // A quote inside the provider's name is escaped, so the quotes around the name still mark
    // where it ends.
    EXPECT_EQ(debug_form(PrefField::of_provider(PrefField::Kind::Key, "a\"b")), "Key(\"a\\\"b\")");
    // Two fields of the same kind are different fields when their providers differ.
    EXPECT_NE(PrefField::of_provider(PrefField::Kind::Model, "a"), PrefField::of_provider(PrefField::Kind::Model, "b"));
}

TEST(PrefsRules, CardWidthMatchesOnlyWithinFloatPrecision)
{
    EXPECT_TRUE(card_width_selected(0.36f, 0.36f));
    // nextafter gives the very next float above 0.36, which an exact comparison would reject.
    EXPECT_TRUE(card_width_selected(std::nextafter(0.36f, 1.0f), 0.36f));
    EXPECT_FALSE(card_width_selected(0.37f, 0.36f));
}

TEST(PrefsRules, KeyboardLinesJoinAnActionsBindings)
{
    // Returns the first line of the group with this label, or nothing once next() runs out. The
    // list dies with the call while the keystrokes are string views, so the text they point to has
    // to outlive the list.
    auto find = [](std::uint8_t group, std::string_view label) -> std::optional<Shortcut> {
        ShortcutList list(group);
        while (auto s = list.next())
            if (s->label == label)
                return s;
        return std::nullopt;
    };
    auto search = find(3, i18n::find_files());
    ASSERT_TRUE(search);
    // Both keys sit in one line, in this order; a second line for the same action would leave only
    // one of them here.
    EXPECT_EQ(search->keystrokes, (std::vector<std::string_view> { "secondary-f", "secondary-p" }));
    // A line bound everywhere on Control says which key works inside a terminal.
    EXPECT_EQ(search->description, "In the terminal: Ctrl+Shift+P");
    auto close = find(1, i18n::close_terminal());
    ASSERT_TRUE(close);
    EXPECT_EQ(close->description, "In the terminal: Ctrl+Shift+W");
    EXPECT_EQ(find(1, i18n::next_terminal())->description, "");
    // The language is a global that labels and descriptions both follow, so quit() is asked for
    // again after the switch. It must go back to 0 before the English texts below are compared.
    i18n::ui_language = 2;
    EXPECT_EQ(find(0, i18n::quit())->description, "ターミナル内：Ctrl+Shift+Q");
    i18n::ui_language = 0;
    auto top = find(4, i18n::scroll_to_top());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->keystrokes, (std::vector<std::string_view> { "ctrl-shift-home", "shift-home" }));
    EXPECT_EQ(top->description, "In the terminal");
    auto cancel = find(1, i18n::cancel_switching());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->description, "While the switcher is open");

    // Walks groups 0 to 5 to the end, which also shows that next() finishes for each of them, and
    // bounds the sum of their lines.
    size_t lines = 0;
    for (std::uint8_t g = 0; g < 6; ++g) {
        ShortcutList list(g);
        while (list.next())
            ++lines;
    }
    EXPECT_LT(lines, 40u);
    // A context without a text of its own gives an empty description.
    EXPECT_EQ(context_description(std::string_view("Elsewhere")), "");
}

TEST(PrefsRules, CheckedLineCountsWholeMinutes)
{
    using std::chrono::seconds;
    // Seconds are cut to whole minutes: 59 gives 0 and reads "just now", 119 gives 1 and takes the
    // singular. Three hours stay 180 minutes, as there is no larger unit.
    EXPECT_EQ(checked_description(seconds(59)), "Checked just now. Checks again every 6 hours.");
    EXPECT_EQ(checked_description(seconds(119)), "Checked 1 minute ago. Checks again every 6 hours.");
    EXPECT_EQ(checked_description(seconds(3 * 3600)), "Checked 180 minutes ago. Checks again every 6 hours.");
}

TEST(PrefsRules, DesktopTextsNameTheLinuxDesktopInEveryLanguage)
{
    namespace text = preferences::text;
    // Each text is read in languages 0 to 2, and none may contain a word for another system's
    // desktop or key store.
    for (i18n::Message const* m : { &text::THEME_DESC, &text::REDUCE_DESC_ON, &text::REDUCE_DESC_OFF, &text::WHAT_LEAVES, &text::SIGN_IN_TOKEN_DESC, &text::KEYRING }) {
        for (std::size_t lang = 0; lang < 3; ++lang) {
            std::string_view s = m->at(lang);
            for (std::string_view other : { "Mac", "Keychain", "钥匙串", "キーチェーン" })
                EXPECT_EQ(s.find(other), std::string_view::npos) << s;
        }
    }
    // The service's name stays in Latin letters in the translations too, so one search string
    // serves all three.
    for (std::size_t lang = 0; lang < 3; ++lang)
        EXPECT_NE(text::SIGN_IN_TOKEN_DESC.at(lang).find("Secret Service"), std::string_view::npos);
}

TEST(PrefsRules, UpdateOfferSaysWhatTheClickDoes)
{
    // The expected strings are English and the language is global state that another test may have
    // changed.
    i18n::set_language("en");
    // The rollback name in the description comes from the file name of the second path,
    // T.AppImage, and not from the temporary one.
    update::Ready image { "0.2.0", update::ReplaceAppImage { "/tmp/.T.AppImage.update", "/opt/T.AppImage" } };
    update::Ready page { "0.2.0", update::OpenDownloadPage { "https://dl.example.org/" } };
    update::Ready setup { "0.2.0", update::RunInstaller { "/tmp/setup" } };
    struct Case {
        update::Ready const* ready;
        std::string button;
        std::string description;
    } cases[] = {
        { &image, "Restart to update", "Restart to switch to the new version. The old one stays as T.AppImage.previous for a rollback." },
        { &page, "Open download page", "This copy cannot replace itself: the browser opens the new version's download page." },
        { &setup, "Restart to update", "Restart to switch to the new version." },
        { nullptr, "Restart to update", "Restart to switch to the new version." },
    };
    // A null pointer is valid input and gives the same general restart wording as the installer.
    for (auto const& c : cases) {
        auto offer = update_offer(c.ready);
        EXPECT_EQ(offer.button, c.button);
        EXPECT_EQ(offer.description, c.description);
    }
}

}
