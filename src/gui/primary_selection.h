#pragma once
// The selection a middle click pastes: X11's PRIMARY, or Wayland's primary
// selection where the compositor offers it (elsewhere nothing is pasted). With
// no display open (the headless platform) it is kept in this process.

#include <optional>
#include <string>

namespace gui {

std::optional<std::string> read_primary_selection();
void write_primary_selection(std::string const& text);

}
