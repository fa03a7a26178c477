#pragma once
// The tooltip bubble: a plain tooltip that shows one text. Elements take it
// with .tooltip(tip::tooltip(text)).

#include <string>

#include "gui/div.h"
#include "gui/tooltip.h"
#include "gui/window.h"

namespace tip {

class Tip {
public:
    explicit Tip(std::string text)
        : m_text(std::move(text))
    {
    }
    std::string const& text() const { return m_text; }
    gui::AnyElement render(gui::Window& window, gui::Context<Tip>& cx);
    // The bubble alone.
    static gui::Div bubble(std::string text);

private:
    std::string m_text;
};

// The tooltip of an element: a new Tip holding the text, made when the tooltip shows.
gui::TooltipBuilder tooltip(std::string text);

}
