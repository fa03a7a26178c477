#include "app/hub/widgets.h"

#include "app/shell/actions.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/ui.h"
#include "gui/image.h"
#include "gui/text_element.h"
#include "gui/window.h"
#include "texts/i18n.h"

namespace hub {

namespace {

constexpr i18n::Message LOG_IN { "Log in", "登录", "サインイン" };

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}

gui::Div login_button(gui::ElementId id, bool quiet)
{
    auto button = ui::button(std::move(id), quiet);
    button.child(gui::div().flex_none().child(ui::icon(ui::Icon::SignIn, 14, theme::color(quiet ? 15 : 8))))
        .child(gui::text(std::string(i18n::pick(LOG_IN))))
        .on_click([](gui::ClickEvent const&, gui::Window& window, gui::App&) { window.dispatch_action(::workspace::OpenLogin {}); });
    return button;
}

gui::Div account_identity_row(account::Profile const& profile, float size, gui::App& app)
{
    auto names = gui::div().flex().flex_col().min_w(0).child(gui::div()
                                                                 .text_size(theme::small_text())
                                                                 .font_weight(theme::emphasised_weight())
                                                                 .text_color(theme::pair(0xF8F5F1, 0x1A150F))
                                                                 .truncate()
                                                                 .child(gui::text(profile.name)));
    if (profile.handle)
        names.child(gui::div().text_size(theme::ui_font_size() * 0.75f).text_color(theme::pair(0x7C776F, 0x8E867B)).truncate().child(gui::text("@" + *profile.handle)));
    return gui::div().flex().flex_row().items_center().gap(8).min_w(0).child(render_avatar(profile.avatar_url, profile.name, size, app)).child(std::move(names));
}

std::optional<std::string> avatar_source(std::optional<std::string> const& url)
{
    if (!url || !url->starts_with("https://"))
        return std::nullopt;
    return replace_all(*url, "_normal.", "_400x400.");
}

gui::Div render_avatar(std::optional<std::string> const& url, std::string_view name, float size, gui::App& app)
{
    auto box = gui::div().w(size).h(size).flex_none().rounded(9999).overflow_hidden();
    auto source = avatar_source(url);
    if (source && gui::image_status(*source, app) == gui::ImageStatus::Ready)
        box.child(gui::img(*source).w(size).h(size).rounded(9999).object_fit(gui::ObjectFit::Cover));
    else
        box.child(ui::avatar_initials(name, size));
    return box;
}

gui::Div line_number_cell(float width, std::optional<std::uint32_t> number)
{
    auto cell = gui::div().flex().flex_none().w(width).justify_end().pr(8).text_color(theme::pair(0x7C776F, 0x8E867B));
    if (number)
        cell.child(gui::text(std::to_string(*number)));
    return cell;
}

}
