/*
 * Draws the profile page: who the user is, five lifetime usage tiles, the session of the current
 * terminal and an activity chart. render_profile_card reads the hub and the optional feed once,
 * then hands plain references and pointers to the section builders, where a null pointer means no
 * data yet and leads to dashes or an empty-state card. The builders store nothing, so a change in
 * the hub or feed shows only when the card is rendered again. Label tables and value arrays are
 * paired by index and must keep the same order.
 */
#include "app/hub/profile_card.h"

#include <fmt/format.h>

#include "app/feed/feed.h"
#include "app/kit/fonts.h"
#include "app/hub/activity.h"
#include "app/hub/labels.h"
#include "app/hub/widgets.h"
#include "app/kit/theme.h"
#include "app/kit/ui.h"
#include "app/kit/control.h"
#include "base/clock.h"
#include "gui/text_element.h"
#include "hive/session.h"
#include "texts/i18n.h"

namespace hub::profile {

namespace {

using i18n::Message;

constexpr Message YOU { "You", "你", "あなた" };
// Indexed by usage_tile with the position of the value in usage_card. Reordering one without the
// other puts figures under the wrong caption.
constexpr Message TILES[5] = {
    { "Lifetime tokens", "累计 token", "累計トークン" },
    { "Peak tokens", "峰值 token", "ピークトークン" },
    { "Longest task", "最长任务", "最長タスク" },
    { "Longest streak", "最长连续", "最長連続" },
    { "Current streak", "当前连续", "現在の連続" },
};
constexpr Message THIS_SESSION { "This session", "本次会话", "このセッション" };
constexpr Message NO_SESSION { "No session in this terminal yet", "这个终端还没有会话", "このターミナルにはまだセッションがありません" };
constexpr Message NO_SESSION_HINT { "Run claude here. Its prompts, tokens and edits show up as it works.", "在这里运行 claude。它的提问、token 与改动会随工作显示。",
    "ここでclaudeを実行してください。プロンプト、トークン、編集が作業に合わせて表示されます。" };
constexpr Message LIVE { "Live", "进行中", "進行中" };
constexpr Message FINISHED { "Finished", "已结束", "終了" };
// Same order as `values` in session_card, which pairs the two by index.
constexpr Message CELLS[10] = {
    { "Prompts", "提问", "プロンプト" },
    { "Replies", "回复", "応答" },
    { "Input", "输入", "入力" },
    { "Output", "输出", "出力" },
    { "Cache read", "缓存读取", "キャッシュ読み取り" },
    { "Cache write", "缓存写入", "キャッシュ書き込み" },
    { "Cache hit", "缓存命中", "キャッシュヒット" },
    { "Duration", "时长", "時間" },
    { "Quorbs landed", "归巢quorb", "帰還したquorb" },
    { "Files edited", "改动文件", "編集したファイル" },
};
constexpr char const* DASH = "\u2014";
constexpr std::string_view X_SITE = "https://x.com/";

gui::Hsla strong(float alpha = 1) { return theme::pair(0xF8F5F1, 0x1A150F, alpha); }
gui::Hsla muted() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla faint() { return theme::pair(0x7C776F, 0x8E867B); }
float small() { return theme::ui_font_size() * 0.75f; }

gui::Div profile_name_text(std::string text)
{
    return gui::div().text_size(theme::ui_font_size() * 1.75f).font_weight(theme::emphasised_weight()).text_color(strong()).child(gui::text(std::move(text)));
}

// Has two forms. A signed-in profile gives avatar, name and perhaps a handle link; otherwise the
// local user name stands in, with "You" when there is none, and a login button below.
gui::Div header(Hub const& hub, gui::Window& window, gui::App& app)
{
    auto column = gui::div().flex().flex_col().items_center().gap(16);
    auto const& state = hub.state();
    // Both tests are needed: the profile is optional even in the signed-in state, and it is
    // dereferenced just below. Without one the local form is drawn.
    if (state.kind == AccountState::Kind::SignedIn && state.profile) {
        auto const& p = *state.profile;
        column.child(render_avatar(p.avatar_url, p.name, 96, app));
        auto names = gui::div().flex().flex_col().items_center().gap(4).child(profile_name_text(p.name));
        if (p.handle) {
            // The hover state is read before the link is built, as its progress sets the text
            // colour; control_hover then ties the finished link to that same state.
            auto control = motion::with_control_state(window, "profile-handle", 0);
            // The hover progress goes in as the strong colour's alpha. The click listener owns the
            // finished address, because `p` refers into the hub's state and that can change before
            // a click arrives.
            auto link = gui::div()
                            .id("profile-handle")
                            .text_size(theme::small_text())
                            .cursor_pointer()
                            .text_color(theme::mix(muted(), strong(control.hover)))
                            .child(gui::text("@" + *p.handle))
                            .on_click([address = std::string(X_SITE) + *p.handle](gui::ClickEvent const&, gui::Window&, gui::App& app) {
                                if (address.starts_with("https://"))
                                    (void)app.open_url(address);
                            });
            motion::control_hover(link, control);
            names.child(std::move(link));
        }
        column.child(std::move(names));
        return column;
    }
    auto const& local = feed::local_user_name();
    std::string name = local ? *local : std::string(i18n::pick(YOU));
    column.child(render_avatar(std::nullopt, name, 96, app)).child(profile_name_text(name));
    // While the account is still loading neither the button nor a notice appears, so a user whose
    // saved sign-in is about to be restored is not asked to sign in.
    if (state.kind != AccountState::Kind::Loading) {
        column.child(login_button("profile-sign-in", false));
        if (hub.notice())
            column.child(gui::div().text_size(small()).text_color(faint()).child(gui::text(*hub.notice())));
    }
    return column;
}

gui::Div usage_tile(size_t index, std::optional<std::string> value)
{
    bool dark = theme::is_dark();
    // Equal shares of the row. The zero minimum width lets a tile shrink below its text, which
    // truncate() then cuts, instead of pushing its neighbours out.
    auto tile = gui::div().flex().flex_col().flex_1().min_w(0).pt(16).pb(16).px(20).gap(4);
    // The first tile has no left border, so five tiles get four dividers and none at the card's
    // edge.
    if (index > 0)
        tile.border_l(1).border_color(strong(dark ? 0.07f : 0.08f));
    tile.child(gui::div()
                .text_size(theme::ui_font_size() * 1.375f)
                .font_weight(theme::emphasised_weight())
                .text_color(strong())
                .truncate()
                .child(gui::text(value ? std::move(*value) : std::string(DASH))))
        .child(gui::div().text_size(small()).text_color(muted()).truncate().child(gui::text(std::string(i18n::pick(TILES[index])))));
    return tile;
}

gui::Div usage_card(account::UsageHistory const* history)
{
    // Stays empty when `history` is null, and usage_tile prints each empty value as a dash. A
    // loaded history without usage shows "0" for the token tiles instead, so unknown and zero look
    // different.
    std::optional<std::string> values[5];
    if (history) {
        auto peak = account::peak_day(*history);
        values[0] = compact_count(lifetime_tokens(*history));
        // An empty history may have no peak day, which counts as 0.
        values[1] = compact_count(peak ? peak->second : 0);
        values[2] = duration_label(history->longest_secs);
        values[3] = day_count_label(account::longest_streak(*history));
        values[4] = day_count_label(account::current_streak(*history));
    }
    auto card = stats::activity::section_card().flex().flex_row();
    for (size_t i = 0; i < 5; ++i)
        card.child(usage_tile(i, values[i]));
    return card;
}

gui::Div session_stat_cell(size_t index, std::string value)
{
    // The minimum width works with the wrapping grid in session_card: cells share a row until they
    // would fall below 120, then move to the next one.
    return gui::div()
        .flex()
        .flex_col()
        .flex_1()
        .min_w(120)
        .gap(2)
        .child(gui::div().text_size(small()).text_color(muted()).child(gui::text(std::string(i18n::pick(CELLS[index])))))
        .child(gui::div().font_weight(theme::emphasised_weight()).text_color(strong()).truncate().child(gui::text(std::move(value))));
}

gui::Div session_card(feed::Feed const* model, std::string const& label)
{
    // A missing feed and a feed without a session both end in the empty-state card. Past this
    // check `model` is non-null too, which the loops below rely on.
    auto const* session = model ? model->session.get() : nullptr;
    if (!session) {
        return stats::activity::section_card()
            .flex()
            .flex_col()
            .items_center()
            .gap(8)
            .pt(32)
            .pb(32)
            .px(24)
            .child(gui::div().flex_none().child(ui::icon(ui::Icon::Terminal, 24, theme::pair(0x403D37, 0xDED6C9))))
            .child(gui::div().text_size(theme::small_text()).font_weight(theme::emphasised_weight()).text_color(strong()).child(gui::text(std::string(i18n::pick(NO_SESSION)))))
            .child(gui::div().text_size(small()).text_color(faint()).text_center().child(gui::text(std::string(i18n::pick(NO_SESSION_HINT)))));
    }
    auto now = base::unix_seconds();
    bool live = is_live(session->last_active, now);
    std::optional<std::uint64_t> duration;
    // No start time leaves the duration empty, shown as a dash. A last activity that is absent or
    // not after the start gives 0, which also keeps the unsigned subtraction from wrapping. Start
    // 1000 and last activity 1090 give 90, printed as "1m".
    if (session->started)
        duration = session->last_active && *session->last_active > *session->started ? *session->last_active - *session->started : 0;
    // The base of the cache hit share: all input-side tokens, with output left out. Input 100,
    // cache read 800 and cache write 100 sum to 1000 and give "80%", rounded down by integer
    // division. A sum of 0 prints a dash, so nothing is divided by zero.
    std::uint64_t sum = session->input_tokens + session->cache_read_tokens + session->cache_creation_tokens;
    std::uint64_t landed = 0;
    // Counts the entries now in the Home state; the cell shows them against the size of the whole
    // map, as in "2 of 5".
    for (auto const& [name, state] : model->states)
        if (state == hive::QuorbState::Home)
            ++landed;
    std::uint64_t files = 0, written = 0;
    // Directories are left out of both counts. `files` is every other entry and `written` those
    // with at least one write; without `minds` both stay 0 and the cell becomes a dash.
    if (model->minds)
        for (auto const& f : model->minds->files)
            if (!f.is_dir) {
                ++files;
                if (f.writes > 0)
                    ++written;
            }

    // The title takes the free width and truncates, while the live or finished mark is flex_none
    // and so keeps its full size beside a long title.
    auto title = gui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(12)
                     .child(gui::div()
                             .flex_1()
                             .min_w(0)
                             .font_weight(theme::emphasised_weight())
                             .text_color(strong())
                             .truncate()
                             .child(gui::text(session->title ? *session->title : label)))
                     .child(gui::div()
                             .flex()
                             .flex_row()
                             .flex_none()
                             .items_center()
                             .gap(6)
                             .text_size(small())
                             .text_color(muted())
                             .child(gui::div().w(6).h(6).rounded(9999).bg(theme::color(live ? 35 : 21)))
                             .child(gui::text(std::string(i18n::pick(live ? LIVE : FINISHED)))));
    auto meta = gui::div().flex().flex_row().items_center().gap(8).min_w(0).text_size(small()).text_color(muted());
    meta.child(gui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(4)
            .pt(2)
            .pb(2)
            .px(6)
            .bg(theme::pair(0x262420, 0xF9F6F1))
            .rounded(7.079646f)
            .corner_smoothing(1.0f)
            .child(ui::icon(ui::Icon::Terminal, 14, faint()))
            .child(gui::text(std::string(session->adapter().display_name()))));
    // The model name may shrink and truncate; the adapter badge before it may not.
    if (session->model)
        meta.child(gui::div().min_w(0).truncate().child(gui::text(*session->model)));

    // Must stay in the order of CELLS. Prompts and replies are printed in full, the token counts
    // in compact form.
    std::string const values[10] = {
        std::to_string(session->prompts),
        std::to_string(session->messages),
        compact_count(session->input_tokens),
        compact_count(session->output_tokens),
        compact_count(session->cache_read_tokens),
        compact_count(session->cache_creation_tokens),
        sum ? fmt::format("{}%", session->cache_read_tokens * 100 / sum) : std::string(DASH),
        duration ? duration_label(*duration) : std::string(DASH),
        format_or_dash(landed, model->states.size()),
        format_or_dash(written, files),
    };
    auto grid = gui::div().flex().flex_row().flex_wrap().gap_y(16);
    for (size_t i = 0; i < 10; ++i)
        grid.child(session_stat_cell(i, values[i]));
    return stats::activity::section_card().flex().flex_col().gap(20).p(24).child(std::move(title)).child(std::move(meta)).child(std::move(grid));
}

}

std::string format_or_dash(std::uint64_t a, std::uint64_t b)
{
    // A total of 0 means there was nothing to count, so a dash replaces "0 of 0". With a total, a
    // zero share still prints, as in "0 of 5".
    if (b == 0)
        return DASH;
    return i18n::language_index() == 0 ? fmt::format("{} of {}", a, b) : fmt::format("{} / {}", a, b);
}

std::uint64_t lifetime_tokens(account::UsageHistory const& history)
{
    // Adds up the days the history holds, so an empty history gives 0.
    std::uint64_t total = 0;
    for (auto const& [day, counts] : history.days)
        total += counts.tokens();
    return total;
}

// Tells whether the last activity is under 600 seconds old: with activity at 1000, a clock of 1599
// is live and 1600 is not. No recorded activity is never live.
bool is_live(std::optional<std::uint64_t> last_active, std::int64_t now_secs)
{
    if (!last_active)
        return false;
    // Has to come before the cast, which would turn a negative clock into a huge unsigned time and
    // make the session look long finished.
    if (now_secs < 0)
        return true;
    auto now = static_cast<std::uint64_t>(now_secs);
    // Activity stamped later than `now` counts as age 0, so it is live and the subtraction cannot
    // wrap.
    return (now > *last_active ? now - *last_active : 0) < 600;
}

gui::AnyElement render_profile_card(std::optional<gui::Entity<feed::LiveFeed>> const& feed, gui::Entity<Hub> const& hub_entity, std::string const& label,
    gui::Window& window, gui::App& app)
{
    auto const& hub = hub_entity.read(app);
    // Stays null without a feed, and session_card takes that as no session.
    feed::Feed const* model = feed ? &feed->read(app).model() : nullptr;
    auto column = gui::div()
                      .flex()
                      .flex_col()
                      .w_full()
                      .max_w(860)
                      .gap(32)
                      .child(header(hub, window, app))
                      .child(usage_card(hub.history().get()))
                      .child(gui::div()
                              .flex()
                              .flex_col()
                              .gap(12)
                              .child(stats::activity::section_title(std::string(i18n::pick(THIS_SESSION))))
                              .child(session_card(model, label)))
                      .child(stats::activity::render_activity_chart(hub.history(), window));
    // Only the column is animated. The scroll container around it stays outside the animation,
    // fills the modal's panel and centres the column, whose width stops at 860.
    auto animated = motion::element_with_animation(std::move(column), "profile-card");
    return gui::div()
        .id("profile")
        .size_full()
        .overflow_y_scroll()
        .child(gui::div().flex().flex_row().w_full().pt(32).pb(32).px(24).justify_center().child(std::move(animated)));
}

}
