#pragma once
// The preferences window: an overlay over the workspace with a navigation
// column of nine pages and the current page. Every control writes at the click
// (settings.json, state.json, config.json, key files, agent tool hooks, the
// sound engine); the pages are rebuilt from the stored values on each render.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/motion.h"
#include "app/preferences/fields.h"
#include "app/ranks/ranks.h"
#include "app/kit/field_view.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "hive/cli/agent_cli.h"
#include "hive/config.h"

namespace preferences {

inline constexpr std::uint8_t PAGE_COUNT = 9;

// One coding CLI of the Game View page, examined once when the window opens.
struct ToolRecord {
    hive::cli::AgentCli const* adapter { nullptr };
    bool detected { false };
    bool hooks_wired { false };
    bool hooks_trusted { true };
};

struct PreferencesEvent {
    enum class Kind : std::uint8_t { CardWidth = 1, Closed = 2 };
    Kind kind { Kind::Closed };
    float card_width { 0 };
};

// The text field being edited and the input that edits it.
struct PrefEdit {
    PrefField field;
    gui::Entity<workspace::field::Field> input;
    gui::Subscription subscription;
};

// The swarm steppers of the Quorbs page.
enum class SwarmStep : std::uint8_t { TurnsDown, TurnsUp, ParallelDown, ParallelUp };

class Preferences {
public:
    using Cx = gui::Context<Preferences>;

    // Examines the agent tools and loads config.json once, now; the fade starts.
    static gui::Entity<Preferences> create(float card_width, std::optional<gui::Entity<hub::Hub>> hub, gui::App& app);

    gui::AnyElement render(gui::Window& window, Cx& cx);

    gui::FocusHandle const& focus_handle() const { return m_focus; }
    std::uint8_t page() const { return m_page; }
    std::array<ToolRecord, 5> const& tools() const { return m_clis; }
    hive::config::Config const& config() const { return m_config; }
    float card_width() const { return m_card_width; }
    std::optional<PrefEdit> const& edit() const { return m_edit; }
    std::optional<std::string> const& settings_error() const { return m_settings_error; }
    std::optional<std::string> const& error_line() const { return m_error_line; }
    std::optional<std::string> const& notice_line() const { return m_notice_line; }
    bool delete_armed() const { return m_delete_armed; }
    motion::Ramp const& ramp() const { return m_ramp; }

    // Navigation and the frame.
    void select_page(std::uint8_t page, Cx& cx);
    void begin_close(Cx& cx);
    void on_window_key(gui::KeyDownEvent const& event, gui::Window& window, Cx& cx);
    void set_card_width(float width, Cx& cx);
    void choose_card_width(float width, Cx& cx) { set_card_width(width, cx); }

    // Writes one settings.json key (none removes it); a failure shows under the header.
    void write_setting(std::vector<std::string> const& key_path, std::optional<base::json::Value> value, gui::Window& window, Cx& cx);

    // Inline text edits.
    void start_edit(PrefField field, std::string initial, bool masked, gui::Window& window, Cx& cx);
    void commit_field(gui::EntityId input, workspace::field::FieldEvent const& event, gui::Window& window, Cx& cx);
    // Ends the edit without writing anything.
    void cancel_edit();

    // Terminal and Game View.
    void on_reduce_motion(bool on, Cx& cx);
    void on_game_mode(std::uint8_t mode, Cx& cx);
    void on_connect_cli(size_t index, Cx& cx);

    // Quorbs.
    void report_config_save();
    void on_select_provider(std::string const& id, Cx& cx);
    void on_add_provider(hive::config::Wire wire, Cx& cx);
    void on_swarm_step(SwarmStep step, Cx& cx);
    void on_install_skill(Cx& cx);
    void on_wire_choice(std::string const& id, hive::config::Wire wire, Cx& cx);
    void on_delete_provider(Cx& cx);

    // Account.
    bool signed_in(gui::App& app) const;
    // The signed-in profile, or none while signed out.
    std::optional<account::Profile> profile(gui::App& app) const;
    void log_out(Cx& cx);

private:
    std::optional<PrefEdit> m_edit;
    std::array<ToolRecord, 5> m_clis {};
    hive::config::Config m_config;
    std::optional<std::string> m_error_line;
    std::optional<std::string> m_notice_line;
    bool m_delete_armed { false };
    motion::Ramp m_ramp { motion::MotionSpeed::Fast };
    gui::FocusHandle m_focus;
    std::optional<std::string> m_settings_error;
    std::optional<gui::Entity<hub::Hub>> m_hub;
    float m_card_width { 0.36f };
    std::uint8_t m_page { 0 };
    bool m_closed_sent { false };

    void commit_provider_field(PrefField const& field, std::string const& text);
    void commit_key(std::string const& id, std::string const& text);
};

// The language option's handler: the language byte, `lang` in state.json, and
// a refresh of every window. No code follows the system's locales.
void on_language(std::optional<std::string_view> code, gui::App& app);

// The game mode: the shared byte, the music theme, `game_mode` in state.json
// and a refresh of every window.
void persist_and_apply(std::uint8_t mode, gui::App& app);

// The queen's skill, then Claude Code's hook with the `quorbs` executable of the data directory.
base::Status install_skill_and_hook();

// "Anthropic-compatible", "OpenAI Chat", "OpenAI Responses".
std::string_view wire_label(hive::config::Wire wire);

// The stored key as the editor shows it: bullets, or its ends around four bullets.
std::string masked_key(std::string_view key);

// The page bodies (pages.cpp, quorbs_page.cpp).
std::vector<gui::AnyElement> render_preferences_panel(Preferences& view, gui::Window& window, gui::Context<Preferences>& cx);
std::vector<gui::AnyElement> render_agents_section(Preferences& view, gui::Window& window, gui::Context<Preferences>& cx);
gui::AnyElement render_provider_editor(Preferences& view, hive::config::Provider const& provider, gui::Window& window, gui::Context<Preferences>& cx);
// The control of an editable text row: the input while it is edited, else the value and its button.
gui::AnyElement render_setting_row(Preferences& view, PrefField field, std::string const& value, std::string_view placeholder, bool masked,
    gui::Context<Preferences>& cx);

}
