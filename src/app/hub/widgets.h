#pragma once
// The small account widgets every view shows the same way: the log-in
// button, the identity row, the round avatar; and the diff's line-number cell.
// The tooltip bubble is the UI kit's (app/kit/tip.h).

#include <cstdint>
#include <optional>
#include <string>

#include "account/records.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/element.h"

namespace hub {

// "Log in", dispatching workspace::OpenLogin; quiet picks the surface look.
gui::Div login_button(gui::ElementId id, bool quiet);
// Avatar, name and "@handle".
gui::Div account_identity_row(account::Profile const& profile, float size, gui::App& app);
// The picture at an https address (the 400 px one for X pictures), with the
// initials while it loads or when it fails.
gui::Div render_avatar(std::optional<std::string> const& url, std::string_view name, float size, gui::App& app);
// The address render_avatar loads, or none when it shows the initials only.
std::optional<std::string> avatar_source(std::optional<std::string> const& url);

gui::Div line_number_cell(float width, std::optional<std::uint32_t> number);

}
