#include "gui/focus.h"

#include "gui/window.h"

namespace gui {

bool moves_focus(Keystroke const& k)
{
    return k.key == "tab" && !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform && !k.modifiers.function;
}

void Window::set_focus_trap()
{
    if (!m_node_stack.empty())
        m_next.nodes[m_node_stack.back()].trap = true;
}

void Window::skip_tab_stop(FocusId id)
{
    std::erase(m_next.tab_order, id);
}

std::vector<FocusId> Window::tab_stops() const
{
    auto const& f = m_frame;
    auto inside = [&](int node, int ancestor) {
        for (int n = node; n >= 0; n = f.nodes[n].parent)
            if (n == ancestor)
                return true;
        return false;
    };
    int trap = -1;
    // The trap around the focus, else the last one drawn: the topmost.
    if (m_focus) {
        if (auto it = f.focus_nodes.find(*m_focus); it != f.focus_nodes.end())
            for (int n = it->second; n >= 0 && trap < 0; n = f.nodes[n].parent)
                if (f.nodes[n].trap)
                    trap = n;
    }
    for (int n = static_cast<int>(f.nodes.size()) - 1; n >= 0 && trap < 0; --n)
        if (f.nodes[n].trap)
            trap = n;
    if (trap < 0)
        return f.tab_order;
    std::vector<FocusId> out;
    for (FocusId id : f.tab_order)
        if (auto it = f.focus_nodes.find(id); it != f.focus_nodes.end() && inside(it->second, trap))
            out.push_back(id);
    return out;
}

}
