#pragma once
// The updater inside the running program: the check at start and every six
// hours, the status the preferences show, the found update as a global (the
// header's update badge), and the install when the user clicks it.

#include <string>
#include <variant>

#include "base/clock.h"
#include "gui/app.h"
#include "update/updater.h"

namespace update {

struct Unavailable {
    std::string reason;
};
struct Checking { };
struct Checked {
    base::Instant at;
};
struct Failed {
    std::string text;
};
struct Found {
    std::string version;
};
using UpdateState = std::variant<Unavailable, Checking, Checked, Failed, Found>;

// The status global; its own type so a plain variant is not mistaken for it.
struct Status {
    UpdateState state { Checking {} };
};

inline constexpr auto CHECK_PERIOD = std::chrono::seconds(21600);

// Builds the updater (with the build's service unless one is given) and starts the checks.
void start_updates(gui::App& app);
void start_updates(gui::App& app, base::Result<Updater> updater);
// The badge's click: installs the found update.
void restart_into_update(gui::App& app);

// The badge's tooltip and the toast body, in the interface language.
std::string button_label(Ready const& ready);
std::string found_body(Ready const& ready);

}
