/*
 * Builds the Ranks tab as layers in one clipped box. render_ranks_panel adds the stage first, then
 * the usage card over its top left corner and, unless the board is ready, a centred card that says
 * what is going on. The block inside that card comes from state_message or sign_in_card and gets
 * its opaque backing from state_backing. Nothing is kept between calls: state, window, summary and
 * the retry callback come in as arguments, and the texts are picked while building.
 */
#include "app/ranks/panel.h"

#include "app/ranks/look.h"

#include "app/hub/labels.h"
#include "app/hub/widgets.h"
#include "app/kit/control.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace ranks {

namespace {

using i18n::Message;

// The strings of a Message are English, Chinese and Japanese, in that order.
constexpr Message LOADING { "Loading the leaderboard…", "正在加载排行榜…", "ランキングを読み込んでいます…" };
constexpr Message FAILURE { "Can't load the leaderboard right now.", "现在加载不了排行榜。", "現在ランキングを読み込めません。" };
constexpr Message RETRY { "Retry", "重试", "再試行" };
constexpr Message EMPTY { "No usage on the board in this window yet.", "这个时间窗内还没有人上榜。", "この期間のボードにはまだ使用量がありません。" };
constexpr Message SIGN_IN_TITLE { "Ranks need an X account", "排行榜需要 X 账号", "ランキングにはXアカウントが必要です" };
constexpr Message SIGN_IN_TEXT { "The leaderboard ranks people by the Claude Code tokens they spend. Sign in with X so others can find you, and you can find them.",
    "排行榜按你花在 Claude Code 上的 token 排名。用 X 登录，别人找得到你，你也找得到他们。",
    "ランキングはClaude Codeに費やしたトークンで順位を付けます。Xでサインインすれば、ほかの人からも見つけてもらえます。" };
// Said of this computer: the totals are counted here, from this machine's logs.
constexpr Message PRIVACY { "Only daily token totals leave this computer. Never prompts, paths, project names or model text.",
    "离开本机的只有每日 token 总量，绝不会有提问、路径、项目名或模型文本。",
    "このコンピューターから出るのは日別トークン合計だけです。プロンプト、パス、プロジェクト名、モデルのテキストは出ません。" };
constexpr Message CARD_TITLE { "YOUR USAGE", "你的用量", "あなたの使用量" };
constexpr Message CARD_CAPTION { "This computer · UTC", "本机 · UTC", "このPC · UTC" };
// Indexed by the same 0, 1, 2 as `window`, so the order has to match the choice between today,
// week and all in usage_card.
constexpr Message WINDOWS[3] = { { "Today", "今日", "今日" }, { "This week", "本周", "今週" }, { "All time", "总计", "全期間" } };
// The number stands first in English and last in the other two, so the pattern itself carries the
// place where fill puts it.
constexpr Message OUTPUT_LINE { "{} out", "输出 {}", "出力{}" };
constexpr Message NOT_READ { "Reading…", "读取中…", "読み込み中…" };


// Replaces the first {} only and returns a pattern without one unchanged: "{} out" with "12" gives
// "12 out". The inserted value is not searched again.
std::string fill(std::string_view pattern, std::string const& value)
{
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

// COLUMN_WIDTH is worked out by hand from these three and has to change with them. The columns
// have 230 between them, so two of 77 leave 76 for the last.
constexpr float CARD_WIDTH = 280;
constexpr float CARD_PADDING = 12;
constexpr float COLUMN_GAP = 12;
// A third of the columns' row inside the border and the padding, (280 - 2 - 24 - 24) / 3,
// rounded up to a whole pixel.
constexpr float COLUMN_WIDTH = 77;

// Shows all three windows whatever `window` is; that only decides which figure gets the primary
// colour. Without a summary the columns keep their places and show a dash and the reading text.
gui::Div usage_card(std::uint8_t window, std::optional<account::UsageSummary> const& summary)
{
    auto card = gui::div()
                    .id("ranks-usage")
                    .absolute()
                    .top(gui::px(12))
                    .left(gui::px(12))
                    .w(CARD_WIDTH)
                    .p(CARD_PADDING)
                    .flex()
                    .flex_col()
                    .gap(8)
                    // Opaque: the stage moves and changes colour under the figures.
                    .bg(theme::pair(0x1e1d1a, 0xfffdfb))
                    .border(1)
                    .border_color(look::hairline())
                    .rounded(ui::RADIUS_PANEL)
                    .shadow(theme::shadow(1));
    // min_w(0) lets the caption and its wrapper become narrower than the text, which truncate
    // needs before it can cut anything.
    card.child(gui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(8)
            .text_size(0.75f * look::ui())
            // The title keeps its one line whole; the caption gives way first.
            .child(look::text(std::string(i18n::pick(CARD_TITLE)), 0.75f * look::ui(), look::secondary()).id("ranks-usage-title").flex_none().whitespace_nowrap().font_weight(theme::emphasised_weight()))
            .child(gui::div().flex_1().min_w(0).flex().justify_end().child(look::text(std::string(i18n::pick(CARD_CAPTION)), 0.75f * look::ui(), look::muted()).min_w(0).truncate())));
    auto columns = gui::div().flex().flex_row().gap(COLUMN_GAP);
    for (std::uint8_t w = 0; w < 3; ++w) {
        std::string value = "\u2014";
        std::string line = std::string(i18n::pick(NOT_READ));
        if (summary) {
            auto const& day = w == 0 ? summary->today : w == 1 ? summary->week : summary->all;
            // The main figure is the total from tokens(); the line under it gives the output
            // tokens alone.
            value = hub::compact_count(day.tokens());
            line = fill(i18n::pick(OUTPUT_LINE), hub::compact_count(day.output));
        }
        auto column = gui::div().id({ "ranks-usage-column", w }).flex().flex_col().min_w(0);
        // Whole pixels for the first two, the rest for the last: every column starts on a
        // pixel, so their texts stand at one pitch instead of drifting by a fraction.
        if (w < 2)
            column.flex_none().w(COLUMN_WIDTH);
        else
            column.flex_1();
        columns.child(std::move(column)
                .child(look::text(std::string(i18n::pick(WINDOWS[w])), 0.75f * look::ui(), look::muted()))
                .child(look::text(std::move(value), look::ui(), w == window ? look::primary() : look::secondary()).font_weight(theme::emphasised_weight()))
                .child(look::text(std::move(line), 0.75f * look::ui(), look::muted())));
    }
    card.child(std::move(columns));
    return card;
}

// Small text on the state card: dark enough in the light appearance that even thin,
// smoothed strokes keep 4.5:1.
gui::Hsla state_ink() { return theme::pair(0xA9A49C, 0x59534A); }

gui::Div sign_in_card()
{
    return gui::div()
        .flex()
        .flex_col()
        .items_center()
        .gap(12)
        .pt(24)
        .pb(24)
        .child(ui::icon(ui::Icon::Trophy, 32, gui::rgb(0xf8ba3f)))
        .child(look::text(std::string(i18n::pick(SIGN_IN_TITLE)), look::ui(), look::primary()).font_weight(theme::emphasised_weight()))
        .child(look::text(std::string(i18n::pick(SIGN_IN_TEXT)), 0.875f * look::ui(), look::secondary()).max_w(380).text_center())
        .child(gui::div().pt(4).child(hub::login_button("ranks-sign-in", false)))
        .child(look::text(std::string(i18n::pick(PRIVACY)), 0.75f * look::ui(), state_ink()).id("ranks-privacy").text_center());
}

}

namespace {

// The stage moves and changes colour under the state texts: an opaque card keeps them readable.
gui::Div state_backing(gui::Div block)
{
    // Wrapped: the entry animation gives the outer box its own id.
    return gui::div().child(gui::div()
            .id("ranks-state-card")
            .px(24)
            .bg(theme::pair(0x1e1d1a, 0xfffdfb))
            .border(1)
            .border_color(look::hairline())
            .rounded(ui::RADIUS_PANEL)
            .shadow(theme::shadow(1))
            .child(std::move(block)));
}

}

// Lays out icon and text without a background, which render_ranks_panel adds through
// state_backing. As the result is still a Div, the failure state can append its button as one more
// item of the column.
gui::Div state_message(ui::Icon icon, std::string message)
{
    return gui::div()
        .flex()
        .flex_col()
        .items_center()
        .pt(24)
        .pb(24)
        .gap(12)
        .child(ui::icon(icon, 32, theme::pair(0x403d37, 0xded6c9)))
        .child(look::text(std::move(message), 0.875f * look::ui(), state_ink()).text_center());
}

gui::AnyElement render_ranks_panel(PanelState kind, std::uint8_t window, std::optional<account::UsageSummary> const& summary, gui::AnyElement stage,
    std::function<void(gui::Window&, gui::App&)> retry)
{
    // relative() makes this box the frame that the absolutely placed usage card and overlay are
    // measured from.
    auto root = gui::div().id("ranks-panel").relative().flex_1().min_h(0).overflow_hidden();
    root.child(std::move(stage));
    root.child(usage_card(window, summary));
    // The board needs no overlay, so nothing full-size is laid over the stage here and `retry`
    // goes unused.
    if (kind == PanelState::Board)
        return root;
    gui::Div block;
    switch (kind) {
    case PanelState::Loading:
        block = state_message(ui::Icon::Clock, std::string(i18n::pick(LOADING)));
        break;
    case PanelState::Empty:
        block = state_message(ui::Icon::Trophy, std::string(i18n::pick(EMPTY)));
        break;
    case PanelState::Failed:
        block = state_message(ui::Icon::AlertCircle, std::string(i18n::pick(FAILURE)));
        block.child(ui::button("ranks-retry", true)
                .child(gui::div().flex().flex_row().items_center().gap(6).child(ui::icon(ui::Icon::Refresh, 14, look::muted())).child(std::string(i18n::pick(RETRY))))
                .on_click([retry = std::move(retry)](gui::ClickEvent const&, gui::Window& w, gui::App& app) {
                    // An empty callback is allowed: the click then does nothing.
                    if (retry)
                        retry(w, app);
                }));
        break;
    // The default also catches a value outside the enum, so the block is filled on every path that
    // reaches the overlay.
    case PanelState::SignIn:
    default:
        block = sign_in_card();
        break;
    }
    // One number per pair of window and state: Failed in window 1 is 1 * 5 + 2 = 7, Empty in
    // window 2 is 13. The factor must stay above the highest kind shown here, or a state in one
    // window would share its id with another state in the next.
    auto id = gui::ElementId("ranks-state", static_cast<std::size_t>(window) * 5 + static_cast<std::uint8_t>(kind));
    root.child(gui::div()
            .absolute()
            .inset(0)
            .flex()
            .items_center()
            .justify_center()
            .child(gui::div().max_w(412).px(24).child(motion::element_with_animation(state_backing(std::move(block)), std::move(id)))));
    return root;
}

}
