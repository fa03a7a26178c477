#pragma once
// Stand-ins for the account hub and the ranks view until they exist: the hub
// reports nobody signed in, the ranks view keeps the shown flag it is sent.

#include <filesystem>

#include "gui/app.h"

namespace hub {

class Hub {
public:
    explicit Hub(std::filesystem::path account_path);
    bool is_signed_in() const { return false; }
    std::filesystem::path const& account_path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}

namespace ranks {

class Ranks {
public:
    explicit Ranks(gui::Entity<hub::Hub> hub);
    void set_shown(bool shown, gui::Context<Ranks>& cx);
    bool is_shown() const { return m_shown; }

private:
    gui::Entity<hub::Hub> m_hub;
    bool m_shown { false };
};

}
