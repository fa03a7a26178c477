#pragma once
// Stand-in for the preferences overlay until it exists: the state the
// workspace builds it with, its two events, and a panel that can be closed.

#include <array>
#include <cstdint>

#include "app/motion.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "hive/cli/agent_cli.h"
#include "hive/config.h"

namespace preferences {

struct ToolRecord {
    hive::cli::AgentCli const* adapter { nullptr };
    bool detected { false };
    bool hooks_wired { false };
};

struct PreferencesEvent {
    enum class Kind : std::uint8_t { CardWidth = 1, Closed = 2 };
    Kind kind { Kind::Closed };
    float card_width { 0 };
};

class Preferences {
public:
    // Examines the agent tools and loads config.json once, now.
    static gui::Entity<Preferences> create(float card_width, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<Preferences>& cx);

    gui::FocusHandle const& focus_handle() const { return m_focus; }
    std::uint8_t page() const { return m_page; }
    std::array<ToolRecord, 5> const& tools() const { return m_tools; }
    hive::config::Config const& config() const { return m_config; }
    float card_width() const { return m_card_width; }

    void select_page(std::uint8_t page, gui::Context<Preferences>& cx);
    void choose_card_width(float width, gui::Context<Preferences>& cx);
    void close(gui::Context<Preferences>& cx);

private:
    gui::FocusHandle m_focus;
    std::uint8_t m_page { 0 };
    std::array<ToolRecord, 5> m_tools {};
    hive::config::Config m_config;
    float m_card_width { 0.36f };
    motion::Ramp m_ramp { motion::MotionSpeed::Medium };
};

}
