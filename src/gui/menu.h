#pragma once
// Menus as data: the program builds them from its key-binding table and hands
// them to the app; there is no native menu bar on Linux, so views may draw them.

#include <memory>
#include <string>
#include <vector>

#include "gui/action.h"

namespace gui {

struct MenuItem {
    enum class Kind : std::uint8_t { Action, Separator, Submenu } kind { Kind::Separator };
    std::string label;
    std::shared_ptr<Action const> action;
    std::vector<MenuItem> submenu;

    static MenuItem separator() { return {}; }
    static MenuItem item(std::string label, Action const& action)
    {
        MenuItem m;
        m.kind = Kind::Action;
        m.label = std::move(label);
        m.action = std::shared_ptr<Action const>(action.clone());
        return m;
    }
    static MenuItem sub(std::string label, std::vector<MenuItem> items)
    {
        MenuItem m;
        m.kind = Kind::Submenu;
        m.label = std::move(label);
        m.submenu = std::move(items);
        return m;
    }
};

struct Menu {
    std::string name;
    std::vector<MenuItem> items;
};

}
