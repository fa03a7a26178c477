/*
 * Follows the agent tool a terminal reports and gets its hook wired. agent_detected compares the
 * report with the id the caller remembers and acts when it changed: a tool with wired hooks gets a
 * toast, another goes to connect_agent, which wires it, records the outcome and toasts that. The
 * remembered id and the status list belong to the caller; nothing is kept here between calls.
 */
#include "app/game/connect.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/game/view_texts.h"
#include "app/kit/toast.h"
#include "hive/cli/codex.h"
#include "hive/paths.h"

namespace game::connect {

namespace {

ui::Icon agent_icon(std::string_view adapter_id) { return adapter_id == "claude" ? ui::Icon::BrandClaude : ui::Icon::Bot; }

// The pattern is picked at run time, so fmt can't check it while compiling; a malformed pattern
// throws when it is formatted.
std::string fill(i18n::Message const& message, std::string_view value) { return fmt::format(fmt::runtime(i18n::pick(message)), value); }

void show(gui::App& app, toast::Kind kind, hive::cli::AgentCli const& adapter, gui::EntityId terminal, std::string title, std::string detail)
{
    toast::show(app, toast::Toast::create(kind, std::move(title)).detail(std::move(detail)).with_key(toast_key(adapter.id(), terminal)).with_icon(agent_icon(adapter.id())));
}

}

std::string_view short_name(std::string_view display_name)
{
    auto blank = display_name.find(' ');
    // "Some Tool" gives "Some"; the result is a view into the argument and must not outlive it.
    return blank == std::string_view::npos ? display_name : display_name.substr(0, blank);
}

std::string toast_key(std::string_view adapter_id, gui::EntityId terminal) { return fmt::format("cli-{}-{}", adapter_id, terminal); }

CliStatus const* find_status(std::vector<CliStatus> const& statuses, std::string_view adapter_id)
{
    // The pointer returned points into the vector, so it is good only until connect_agent appends
    // an entry.
    auto it = std::find_if(statuses.begin(), statuses.end(), [&](CliStatus const& s) { return s.adapter && s.adapter->id() == adapter_id; });
    return it == statuses.end() ? nullptr : &*it;
}

bool codex_not_counted(terminal::ForegroundInfo const& foreground)
{
    return foreground.agent && foreground.agent->id() == "codex" && foreground.settled && hive::cli::codex::tui_reaches_shared_server(foreground.args);
}

std::string wired_detail(hive::cli::AgentCli const& adapter, bool at_start)
{
    auto name = short_name(adapter.display_name());
    // Codex runs a hook only once the user trusts it in /hooks.
    bool trusted = adapter.hooks_trusted();
    // In both cases the running tool gets the new hook without a restart, leaving only trust to
    // ask for.
    if (at_start || adapter.picks_up_new_hooks())
        return trusted ? std::string(i18n::pick(texts::NOW_TRACKING)) : fill(texts::TRUST_HOOK, name);
    // It runs with the configuration it read at its start.
    return fill(trusted ? texts::RESTART_TO_TRACK : texts::RESTART_AND_TRUST, name);
}

void connect_agent(std::vector<CliStatus>& statuses, hive::cli::AgentCli const& adapter, gui::EntityId terminal, gui::App& app, bool at_start)
{
    auto it = std::find_if(statuses.begin(), statuses.end(), [&](CliStatus const& s) { return s.adapter && s.adapter->id() == adapter.id(); });
    if (it == statuses.end()) {
        statuses.push_back(CliStatus { &adapter, nullptr, false });
        // push_back may move the elements, which invalidates the old iterator.
        it = statuses.end() - 1;
    }
    auto quorbs = hive::data_dir() / "bin" / "quorbs";
    auto wired = adapter.wire_hooks(quorbs);
    std::string name(adapter.display_name());
    if (wired.is_error()) {
        // The error's message carries its causes, each after ": ".
        std::string text = wired.error();
        // Copied before the move below hands the same text to the toast.
        it->error = std::make_shared<std::string const>(text);
        show(app, toast::Kind::Error, adapter, terminal, fill(texts::COULD_NOT_CONNECT, name), std::move(text));
        return;
    }
    it->error = nullptr;
    it->needs_trust = adapter.id() == "codex";
    show(app, toast::Kind::Success, adapter, terminal, fill(texts::CONNECTED, name), wired_detail(adapter, at_start));
}

bool agent_detected(std::optional<std::string>& remembered, std::vector<CliStatus>& statuses, hive::cli::AgentCli const* detected,
    gui::EntityId terminal, gui::App& app, bool at_start)
{
    if (!detected) {
        if (!remembered)
            return false;
        // Forgetting the id makes the same tool count as new when it starts again.
        remembered.reset();
        return true;
    }
    if (remembered && *remembered == detected->id())
        return false;
    // Remembered before wiring, so a failed attempt is not repeated on each report, only after the
    // tool has gone or another was detected.
    remembered = std::string(detected->id());
    if (detected->hooks_wired())
        show(app, toast::Kind::Info, *detected, terminal, fill(texts::DETECTED, detected->display_name()), std::string(i18n::pick(texts::TRACKING)));
    else
        connect_agent(statuses, *detected, terminal, app, at_start);
    return true;
}

}
