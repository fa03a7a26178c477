#pragma once
// Named unit actions: declared with GUI_ACTION / GUI_ACTIONS, registered before
// main through a lock-free list, built by name from the registry.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace gui {

class Action {
public:
    virtual ~Action() = default;
    virtual std::type_index type() const = 0;
    virtual std::unique_ptr<Action> clone() const = 0;
    virtual std::string_view name() const = 0;
    bool equals(Action const& other) const { return type() == other.type(); }
    friend bool operator==(Action const& a, Action const& b) { return a.equals(b); }
};

using ActionBuilder = std::unique_ptr<Action> (*)(nlohmann::json const&);

struct ActionRegistration {
    std::string_view name;
    ActionBuilder build { nullptr };
    std::type_index type { typeid(void) };
    std::vector<std::string_view> aliases;
    std::string_view deprecation;
    std::string_view documentation;
};

// One node per action type, pushed at static initialisation.
struct ActionNode {
    ActionRegistration (*registration)() { nullptr };
    ActionNode* next { nullptr };
};

void register_action_node(ActionNode* node);
ActionNode* action_nodes();

// Name-to-builder table filled from the list on first use.
class ActionRegistry {
public:
    static ActionRegistry const& get();
    std::unique_ptr<Action> build(std::string_view name) const;
    std::unique_ptr<Action> build(std::string_view name, nlohmann::json const& value) const;
    std::vector<std::string_view> names() const;
    bool contains(std::string_view name) const;
    std::string_view name_of(std::type_index type) const;

private:
    std::vector<ActionRegistration> m_registrations;
};

template<typename A>
struct ActionRegistrar {
    ActionRegistrar()
    {
        static ActionNode node { &A::registration, nullptr };
        register_action_node(&node);
    }
};

}

#define GUI_ACTION_DECLARE_ONE(ns, Name)                                                                          \
    struct Name final : ::gui::Action {                                                                           \
        static constexpr std::string_view action_name = #ns "::" #Name;                                           \
        std::type_index type() const override { return typeid(Name); }                                            \
        std::unique_ptr<::gui::Action> clone() const override { return std::make_unique<Name>(); }                \
        std::string_view name() const override { return action_name; }                                            \
        static std::unique_ptr<::gui::Action> build(nlohmann::json const&) { return std::make_unique<Name>(); }   \
        static ::gui::ActionRegistration registration() { return { action_name, &Name::build, typeid(Name), {}, {}, {} }; } \
    };                                                                                                            \
    inline ::gui::ActionRegistrar<Name> const gui_action_registrar_##Name {};

// GUI_ACTION(workspace, NewTerminal) declares workspace::NewTerminal at file scope.
#define GUI_ACTION(ns, Name)            \
    namespace ns {                      \
    GUI_ACTION_DECLARE_ONE(ns, Name)    \
    }

#define GUI_ACTIONS_EXPAND(x) x
#define GUI_ACTIONS_1(ns, a) GUI_ACTION_DECLARE_ONE(ns, a)
#define GUI_ACTIONS_2(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_1(ns, __VA_ARGS__))
#define GUI_ACTIONS_3(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_2(ns, __VA_ARGS__))
#define GUI_ACTIONS_4(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_3(ns, __VA_ARGS__))
#define GUI_ACTIONS_5(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_4(ns, __VA_ARGS__))
#define GUI_ACTIONS_6(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_5(ns, __VA_ARGS__))
#define GUI_ACTIONS_7(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_6(ns, __VA_ARGS__))
#define GUI_ACTIONS_8(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_7(ns, __VA_ARGS__))
#define GUI_ACTIONS_9(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_8(ns, __VA_ARGS__))
#define GUI_ACTIONS_10(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_9(ns, __VA_ARGS__))
#define GUI_ACTIONS_11(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_10(ns, __VA_ARGS__))
#define GUI_ACTIONS_12(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_11(ns, __VA_ARGS__))
#define GUI_ACTIONS_13(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_12(ns, __VA_ARGS__))
#define GUI_ACTIONS_14(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_13(ns, __VA_ARGS__))
#define GUI_ACTIONS_15(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_14(ns, __VA_ARGS__))
#define GUI_ACTIONS_16(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_15(ns, __VA_ARGS__))
#define GUI_ACTIONS_17(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_16(ns, __VA_ARGS__))
#define GUI_ACTIONS_18(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_17(ns, __VA_ARGS__))
#define GUI_ACTIONS_19(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_18(ns, __VA_ARGS__))
#define GUI_ACTIONS_20(ns, a, ...) GUI_ACTION_DECLARE_ONE(ns, a) GUI_ACTIONS_EXPAND(GUI_ACTIONS_19(ns, __VA_ARGS__))
#define GUI_ACTIONS_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, N, ...) GUI_ACTIONS_##N
#define GUI_ACTIONS_SELECT(...) GUI_ACTIONS_EXPAND(GUI_ACTIONS_PICK(__VA_ARGS__, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1))

// GUI_ACTIONS(terminal, Copy, Paste, …) declares up to 20 actions of one namespace.
#define GUI_ACTIONS(ns, ...)                                                      \
    namespace ns {                                                                \
    GUI_ACTIONS_EXPAND(GUI_ACTIONS_SELECT(__VA_ARGS__)(ns, __VA_ARGS__))          \
    }
