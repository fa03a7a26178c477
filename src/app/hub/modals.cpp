/*
 * Builds the login and profile overlays as element trees, afresh at each call from what the hub
 * and workspace hold then. Control enters at render_login_modal, which asks each modal's ramp for
 * its progress and skips a modal that has none. One close callback per modal, made by
 * close_modal_listener, is copied to the close button, the Escape handler and the scrim, so those
 * three all end in Workspace::close_modal. The overlays keep no state of their own: the provider
 * buttons act on the hub, and the footer links open through the app.
 */
#include "app/hub/modals.h"

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/hub/profile_card.h"
#include "app/workspace/project.h"
#include "app/kit/theme.h"
#include "app/kit/ui.h"
#include "gui/text_element.h"
#include "texts/i18n.h"

namespace modal {

namespace {

using workspace::Modal;
using workspace::Workspace;
using Cx = gui::Context<Workspace>;
using i18n::Message;

constexpr Message TITLE { "Log in to TarvelCode", "登录 TarvelCode", "TarvelCodeにサインイン" };
constexpr Message SUBTITLE { "One account for TarvelCode and the global leaderboard.", "一个账号，通用 TarvelCode 与全局排行榜。",
    "TarvelCodeとグローバルランキングに一つのアカウント。" };
// Takes the place of the pending provider's label. The same button then cancels, which is why the
// text ends in that word.
constexpr Message WAITING { "Waiting for browser… Cancel", "等待浏览器…取消", "ブラウザを待っています…キャンセル" };
// The footer's five pieces: lead-in, terms link, joiner, privacy link, end.
constexpr Message FOOTER[5] = {
    { "By continuing you agree to the\u00a0", "继续即表示你同意", "続けることで" },
    { "Terms", "服务条款", "利用規約" },
    { "\u00a0and\u00a0", "与", "と" },
    { "Privacy Policy", "隐私政策", "プライバシーポリシー" },
    { ".", "。", "に同意したものとみなされます。" },
};

// A function and not a constant, so the colour pair is resolved at each call rather than once at
// startup.
gui::Hsla strong() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla muted() { return theme::pair(0xA9A49C, 0x766F65); }

std::string continue_with(char const* provider)
{
    switch (i18n::language_index()) {
    case 1:
        return fmt::format("使用 {} 继续", provider);
    case 2:
        return fmt::format("{}で続ける", provider);
    default:
        return fmt::format("Continue with {}", provider);
    }
}

}

namespace {

// Closes the modal of `kind`; nothing once the workspace is gone.
std::function<void(gui::Window&, gui::App&)> close_modal_listener(Modal kind, Cx& cx)
{
    // The listener outlives this call inside the element tree, so it captures the kind by value
    // and the workspace by weak handle; a strong one would let an overlay's callbacks keep the
    // workspace alive.
    return [weak = cx.weak_entity(), kind](gui::Window& window, gui::App& app) {
        weak.update(app, [&](Workspace& w, Cx& cx) { w.close_modal(kind, window, cx); });
    };
}

// A click, or Enter or Space once Tab has brought the focus there, runs `fn`.
gui::Div& on_activate(gui::Div& control, char const* id, std::function<void(gui::Window&, gui::App&)> fn, gui::Window& window)
{
    // The click listener takes a copy of `fn` first, because the next line moves the original into
    // the keyboard handler. Swapping the two would leave the click with a moved-from function.
    control.on_click([fn](gui::ClickEvent const&, gui::Window& window, gui::App& app) { fn(window, app); });
    return ui::keyboard_control(control, gui::ElementId(id), std::move(fn), window);
}

gui::Div close_button(char const* id, Closer close, gui::Window& window)
{
    auto button = ui::icon_button(id, ui::Icon::Close, 15, window);
    on_activate(button, id, std::move(close), window);
    // The offsets count from the panel, which both overlays mark as relative() for this. The
    // wrapper carries the position so that the button keeps its own styling.
    return gui::div().absolute().top(12).right(12).child(std::move(button));
}

template<typename D>
D& escape_closes(D& element, Closer close)
{
    // Other keys return early and go on to the handlers further out. Escape is stopped after
    // closing, so one press does not also act on something behind the modal.
    element.on_key_down([close = std::move(close)](gui::KeyDownEvent const& e, gui::Window& window, gui::App& app) {
        if (e.keystroke.key != "escape")
            return;
        close(window, app);
        app.stop_propagation();
    });
    return element;
}

gui::Div login_link(char const* id, std::string text, char const* address, gui::Window& window)
{
    auto link = gui::div()
                    .id(id)
                    .cursor_pointer()
                    .rounded(4)
                    .text_color(strong())
                    .hover([](gui::Style& s) { s.text.underline = gui::Underline { strong(), 1.0f, false }; })
                    .child(gui::text(std::move(text)));
    // The listener keeps the bare pointer, not a copy of the text, so `address` must outlive the
    // element. Both callers pass constants with static storage.
    on_activate(link, id, [address](gui::Window&, gui::App& app) { (void)app.open_url(address); }, window);
    return link;
}

}

gui::Div login_overlay(gui::Entity<hub::Hub> const& hub_entity, gui::FocusHandle const& focus, float p, Closer close, gui::Window& window, gui::App& app)
{
    auto const& hub = hub_entity.read(app);
    // Read once for the whole render, so both provider buttons are labelled from the same answer.
    auto pending = hub.pending_provider();
    auto providers = gui::div().flex().flex_col().w_full().pt(24).gap(12);
    struct Choice {
        hub::SignInProvider provider;
        ui::Icon icon;
        char const* name;
    };
    constexpr Choice choices[2] = { { hub::SignInProvider::Google, ui::Icon::BrandGoogle, "Google" }, { hub::SignInProvider::X, ui::Icon::BrandX, "X" } };
    for (auto const& c : choices) {
        // An empty `pending` compares unequal to either provider, so with no sign-in in flight
        // both buttons read "Continue with ...". With Google pending, only the Google button shows
        // the waiting text.
        auto label = pending == c.provider ? std::string(i18n::pick(WAITING)) : continue_with(c.name);
        // The provider's number is part of the id, which keeps the two buttons' ids distinct
        // although they share a name.
        gui::ElementId id { "login-provider", static_cast<std::uint8_t>(c.provider) };
        auto button = ui::secondary_button(id);
        button.w_full().justify_center().child(ui::icon(c.icon, 16, strong())).child(gui::text(std::move(label)));
        // Runs after this function has returned, so it owns a handle to the hub and a copy of the
        // provider instead of referring to the locals. Click and keyboard share it, and it makes
        // the same call whether or not a sign-in is pending: Hub::sign_in decides between starting
        // and cancelling.
        auto sign_in = [hub = hub_entity, provider = c.provider](gui::Window&, gui::App& app) {
            hub.update(app, [&](hub::Hub& h, gui::Context<hub::Hub>& hcx) { h.sign_in(provider, hcx); });
        };
        button.on_click([sign_in](gui::ClickEvent const&, gui::Window& w, gui::App& app) { sign_in(w, app); });
        providers.child(std::move(ui::keyboard_control(button, id, sign_in, window)));
    }
    auto content = gui::div();
    content.id("login")
        .relative()
        .flex()
        .flex_col()
        .items_center()
        .w(380)
        .max_w(gui::relative(1))
        .pt(32)
        .px(24)
        .pb(24)
        .key_context("Login")
        .track_focus(focus)
        .child(gui::div().flex_none().child(ui::icon(ui::Icon::BrandTarvel, 72, strong())))
        .child(gui::div().pt(20).text_size(theme::ui_font_size()).font_weight(theme::emphasised_weight()).text_color(strong()).child(gui::text(std::string(i18n::pick(TITLE)))))
        .child(gui::div().pt(8).text_size(theme::small_text()).text_color(muted()).text_center().child(gui::text(std::string(i18n::pick(SUBTITLE)))))
        .child(std::move(providers));
    // Passes a copy of `close`, which is needed twice more below. The handler sits on the element
    // that tracks the modal's focus handle.
    escape_closes(content, close);
    if (hub.notice())
        content.child(gui::div()
                .pt(12)
                .text_size(theme::ui_font_size() * 0.75f)
                .text_center()
                .text_color(gui::Hsla { 0.99908f, 0.72222f, 0.50588f, 1 })
                .child(gui::text(*hub.notice())));
    content.child(gui::div()
            .pt(24)
            .flex()
            .flex_row()
            .flex_wrap()
            .justify_center()
            .text_size(theme::ui_font_size() * 0.75f)
            .text_color(muted())
            .child(gui::text(std::string(i18n::pick(FOOTER[0]))))
            .child(login_link("login-terms", std::string(i18n::pick(FOOTER[1])), TERMS_ADDRESS, window))
            .child(gui::text(std::string(i18n::pick(FOOTER[2]))))
            .child(login_link("login-privacy", std::string(i18n::pick(FOOTER[3])), PRIVACY_ADDRESS, window))
            .child(gui::text(std::string(i18n::pick(FOOTER[4])))));
    content.child(close_button("login-close", close, window));
    return ui::modal("login-scrim", 2, std::move(content), p, close);
}

gui::Div profile_overlay(std::optional<gui::Entity<feed::LiveFeed>> const& feed, gui::Entity<hub::Hub> const& hub, std::string const& label,
    gui::FocusHandle const& focus, float p, Closer close, gui::Window& window, gui::App& app)
{
    auto content = gui::div();
    // The height is a fixed share of the parent, unlike the login panel, which grows with its
    // content. The card inside fills this height and scrolls within it.
    content.id("profile-modal")
        .relative()
        .w(920)
        .max_w(gui::relative(1))
        .h(gui::relative(0.82f))
        .key_context("Profile")
        .track_focus(focus)
        .child(hub::profile::render_profile_card(feed, hub, label, window, app))
        .child(close_button("profile-close", close, window));
    escape_closes(content, close);
    return ui::modal("profile-scrim", 1, std::move(content), p, close);
}

namespace {

std::optional<gui::AnyElement> workspace_profile(Workspace& w, float p, gui::Window& window, Cx& cx)
{
    auto project = w.active_project();
    auto const* record = project ? project->read(cx).active_record() : nullptr;
    // Without an active project or record there is nothing to show, so the modal's ramp is told to
    // close and this render draws no profile. This covers the last terminal going away while the
    // modal is open.
    if (!record) {
        workspace::ramps::close(w.modal_mut(Modal::Profile), cx.now());
        return std::nullopt;
    }
    // Dereferencing `project` is sound here, since a non-null record can only have come from one.
    auto const& model = project->read(cx);
    // The session card falls back to this label when the session has no title.
    auto label = model.terminal_label(*record, model.active(), cx.app());
    return gui::AnyElement(profile_overlay(record->feed, w.hub(), label, w.modal_focus(Modal::Profile), p, close_modal_listener(Modal::Profile, cx), window, cx.app()));
}

}

std::vector<gui::AnyElement> render_login_modal(Workspace& w, gui::Window& window, Cx& cx)
{
    std::vector<gui::AnyElement> overlays;
    bool instant = cx.app().reduce_motion();
    // Two conditions must hold before anything is pushed: the ramp has a progress value, and
    // workspace_profile still finds a record. The profile goes in first because the order of this
    // vector is the stacking order.
    if (auto p = w.modal_mut(Modal::Profile).progress(window, instant))
        if (auto overlay = workspace_profile(w, p->value, window, cx))
            overlays.push_back(std::move(*overlay));
    if (auto p = w.modal_mut(Modal::Login).progress(window, instant))
        overlays.push_back(gui::AnyElement(login_overlay(w.hub(), w.modal_focus(Modal::Login), p->value, close_modal_listener(Modal::Login, cx), window, cx.app())));
    return overlays;
}

}
