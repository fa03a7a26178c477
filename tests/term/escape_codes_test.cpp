/*
 * Checks the exact bytes a terminal sends for keys and mouse events. The first two tests cover the
 * small builders, which turn a modifier number or a button into part of a sequence, and the later
 * two cover encode_key and encode_mouse_report, which take a whole event. Terminal modes are
 * passed in with each call, so no setup or order is needed between cases. An expected std::nullopt
 * means the encoder yields no bytes, which differs from an empty string.
 */
#include <gtest/gtest.h>

#include "term/escape_codes.h"
#include "term/term.h"

using terminal::KeyModifiers;
using terminal::ReportButton;

namespace {

TEST(EscapeCodes, CursorAndTildeForms)
{
    // The first argument is the modifier parameter, where 0 and 1 both mean no modifier.
    // Application cursor mode picks the ESC O form only then; with a modifier, as with 5 here, the
    // sequence is CSI 1;5D in either mode.
    EXPECT_EQ(terminal::key_escape(1, false, U'A'), "\x1b[A");
    EXPECT_EQ(terminal::key_escape(0, false, U'A'), "\x1b[A");
    EXPECT_EQ(terminal::key_escape(1, true, U'A'), "\x1bOA");
    EXPECT_EQ(terminal::key_escape(5, false, U'D'), "\x1b[1;5D");
    EXPECT_EQ(terminal::key_escape(5, true, U'D'), "\x1b[1;5D");
    EXPECT_EQ(terminal::key_escape(1, true, U'H'), "\x1bOH");
    // The modifier comes first in the call but second in the output: (8, 15) gives 15;8~, and a
    // modifier of 1 is left out.
    EXPECT_EQ(terminal::function_key_escape(8, 15), "\x1b[15;8~");
    EXPECT_EQ(terminal::function_key_escape(1, 6), "\x1b[6~");
    EXPECT_EQ(terminal::function_key_escape(3, 6), "\x1b[6;3~");
}

TEST(EscapeCodes, MouseButtonCodes)
{
    struct Case {
        ReportButton button;
        std::optional<uint8_t> code;
    };
    // Motion is the held button's code plus 32, so Left, Middle and Right become 32, 33 and 34,
    // and motion with no button is 32 + 3 = 35. The wheel starts at 64. The back and forward
    // buttons have no code, and the encoder must send nothing for them.
    Case cases[] = {
        { ReportButton::Left, 0 },
        { ReportButton::Middle, 1 },
        { ReportButton::Right, 2 },
        { ReportButton::Motion, 35 },
        { ReportButton::MotionLeft, 32 },
        { ReportButton::MotionMiddle, 33 },
        { ReportButton::MotionRight, 34 },
        { ReportButton::MotionBack, std::nullopt },
        { ReportButton::MotionForward, std::nullopt },
        { ReportButton::ScrollUp, 64 },
        { ReportButton::ScrollDown, 65 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(terminal::mouse_button_code(c.button), c.code) << int(c.button);
}

TEST(EscapeCodes, KeysWithModifiers)
{
    KeyModifiers none;
    KeyModifiers shift { .shift = true };
    KeyModifiers alt { .alt = true };
    KeyModifiers ctrl { .control = true };
    KeyModifiers ctrl_alt { .alt = true, .control = true };
    KeyModifiers ctrl_shift { .shift = true, .control = true };
    KeyModifiers alt_shift { .shift = true, .alt = true };
    KeyModifiers super { .platform = true };
    struct Case {
        std::string key;
        KeyModifiers mods;
        bool app_cursor;
        // A std::string rather than a C string, because Control+Space and Control+@ send a single
        // NUL byte, which a plain literal would lose as its terminator.
        std::optional<std::string> bytes;
    };
    // The modifier parameter is 1 plus 1 for shift, 2 for alt and 4 for control, so ctrl_alt gives
    // 7 and ctrl_shift gives 6. Control with a letter keeps the low five bits, c (0x63) becoming
    // 0x03, and alt puts ESC in front. Plain a and space give std::nullopt, since this encoder
    // does not produce ordinary text. The literal "\x1b" "C" is split because C is a hex digit and
    // would be read as part of the escape.
    Case cases[] = {
        { "up", none, false, "\x1b[A" },
        { "up", none, true, "\x1bOA" },
        { "up", shift, false, "\x1b[1;2A" },
        { "left", ctrl_alt, false, "\x1b[1;7D" },
        { "home", ctrl_shift, true, "\x1b[1;6H" },
        { "end", none, true, "\x1bOF" },
        { "f1", shift, false, "\x1bOP" },
        { "f4", none, false, "\x1bOS" },
        { "f5", none, false, "\x1b[15~" },
        { "f12", ctrl, false, "\x1b[24;5~" },
        { "delete", ctrl, false, "\x1b[3;5~" },
        { "insert", none, false, "\x1b[2~" },
        { "pagedown", none, false, "\x1b[6~" },
        { "pageup", alt, false, "\x1b[5;3~" },
        { "tab", none, false, "\t" },
        { "tab", shift, false, "\x1b[Z" },
        { "tab", alt, false, std::nullopt },
        { "enter", none, false, "\r" },
        { "enter", ctrl, false, "\r" },
        { "enter", shift, false, "\x1b\r" },
        { "enter", alt, false, "\x1b\r" },
        { "space", ctrl, false, std::string(1, '\0') },
        { "space", none, false, std::nullopt },
        { "escape", shift, false, "\x1b" },
        { "backspace", none, false, "\x7f" },
        { "backspace", ctrl, false, "\x08" },
        { "backspace", alt, false, "\x1b\x7f" },
        { "c", ctrl, false, "\x03" },
        { "C", ctrl, false, "\x03" },
        { "c", ctrl_alt, false, "\x1b\x03" },
        { "c", alt_shift, false, "\x1b" "C" },
        { "x", alt, false, "\x1bx" },
        { "@", ctrl, false, std::string(1, '\0') },
        { "[", ctrl, false, "\x1b" },
        { "\\", ctrl, false, "\x1c" },
        { "]", ctrl, false, "\x1d" },
        { "6", ctrl, false, "\x1e" },
        { "_", ctrl, false, "\x1f" },
        { ";", ctrl, false, std::nullopt },
        { "a", none, false, std::nullopt },
        { "up", super, false, std::nullopt },
        { "menu", none, false, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(terminal::encode_key(c.key, c.mods, c.app_cursor), c.bytes) << c.key;
}

TEST(EscapeCodes, MouseReports)
{
    namespace m = term::mode;
    KeyModifiers none;
    KeyModifiers ctrl { .control = true };
    struct Case {
        char const* name;
        ReportButton button;
        bool pressed;
        // Column and line count from zero here, while the reports count from one.
        int column;
        int line;
        KeyModifiers mods;
        uint32_t mode;
        std::optional<std::string> bytes;
    };
    Case cases[] = {
        { "no mouse mode", ReportButton::Left, true, 0, 0, none, m::sgr_mouse, std::nullopt },
        { "sgr press", ReportButton::Left, true, 0, 0, none, m::mouse_report_click | m::sgr_mouse, "\x1b[<0;1;1M" },
        { "sgr release", ReportButton::Left, false, 0, 0, none, m::mouse_report_click | m::sgr_mouse, "\x1b[<0;1;1m" },
        { "clicks only: no motion", ReportButton::MotionLeft, true, 3, 3, none, m::mouse_report_click | m::sgr_mouse, std::nullopt },
        { "drag in 1002", ReportButton::MotionLeft, true, 3, 4, none, m::mouse_drag | m::sgr_mouse, "\x1b[<32;4;5M" },
        { "motion without button needs 1003", ReportButton::Motion, true, 3, 4, none, m::mouse_drag | m::sgr_mouse, std::nullopt },
        { "motion in 1003", ReportButton::Motion, true, 3, 4, none, m::mouse_motion | m::sgr_mouse, "\x1b[<35;4;5M" },
        { "wheel with control", ReportButton::ScrollDown, true, 9, 0, ctrl, m::mouse_report_click | m::sgr_mouse, "\x1b[<81;10;1M" },
        { "x10 press", ReportButton::Right, true, 1, 2, none, m::mouse_report_click, "\x1b[M\x22\x22\x23" },
        { "x10 release sets the low bits", ReportButton::Middle, false, 0, 0, none, m::mouse_report_click, "\x1b[M\x23!!" },
        { "x10 wheel release is not sent", ReportButton::ScrollUp, false, 0, 0, none, m::mouse_report_click, std::nullopt },
        { "x10 column 222 fits", ReportButton::Left, true, 222, 0, none, m::mouse_report_click, std::string("\x1b[M \xff!") },
        { "x10 column 223 does not", ReportButton::Left, true, 223, 0, none, m::mouse_report_click, std::nullopt },
        { "utf8 column 223", ReportButton::Left, true, 223, 0, none, m::mouse_report_click | m::utf8_mouse, "\x1b[M \xc4\x80!" },
        { "utf8 beyond 2047", ReportButton::Left, true, 2015, 0, none, m::mouse_report_click | m::utf8_mouse, std::nullopt },
        { "navigation motion", ReportButton::MotionBack, true, 0, 0, none, m::mouse_motion | m::sgr_mouse, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(terminal::encode_mouse_report(c.button, c.pressed, c.column, c.line, c.mods, c.mode), c.bytes) << c.name;
}

}
