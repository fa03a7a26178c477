#include "gui/action.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace gui {

namespace {
std::atomic<ActionNode*> g_head { nullptr };
}

void register_action_node(ActionNode* node)
{
    ActionNode* head = g_head.load(std::memory_order_acquire);
    do {
        node->next = head;
    } while (!g_head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_acquire));
}

ActionNode* action_nodes() { return g_head.load(std::memory_order_acquire); }

ActionRegistry const& ActionRegistry::get()
{
    static ActionRegistry const registry = [] {
        ActionRegistry r;
        for (auto* node = action_nodes(); node; node = node->next)
            r.m_registrations.push_back(node->registration());
        std::sort(r.m_registrations.begin(), r.m_registrations.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
        return r;
    }();
    return registry;
}

std::unique_ptr<Action> ActionRegistry::build(std::string_view name) const { return build(name, nullptr); }

std::unique_ptr<Action> ActionRegistry::build(std::string_view name, nlohmann::json const& value) const
{
    auto it = std::lower_bound(m_registrations.begin(), m_registrations.end(), name, [](auto const& r, std::string_view n) { return r.name < n; });
    if (it != m_registrations.end() && it->name == name)
        return it->build(value);
    for (auto const& r : m_registrations)
        if (std::find(r.aliases.begin(), r.aliases.end(), name) != r.aliases.end())
            return r.build(value);
    return nullptr;
}

std::vector<std::string_view> ActionRegistry::names() const
{
    std::vector<std::string_view> out;
    for (auto const& r : m_registrations)
        out.push_back(r.name);
    return out;
}

bool ActionRegistry::contains(std::string_view name) const { return build(name) != nullptr; }

std::string_view ActionRegistry::name_of(std::type_index type) const
{
    for (auto const& r : m_registrations)
        if (r.type == type)
            return r.name;
    return {};
}

}
