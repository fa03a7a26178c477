#pragma once
// A small app written the way the program's views are: buttons that highlight
// on hover, a text field, a scrolling list, a bound action, Tab focus, a menu
// overlay that closes on Escape or an outside click, and a fade-in animation.
// The window tests drive it with real SDL events; the unit tests headlessly.

#include <string>
#include <vector>

#include "gui/gui.h"

GUI_ACTIONS(demo, AddItem, OpenMenu)

namespace demo {

inline gui::Hsla const kBg = gui::rgb(0x1e1d1a);
inline gui::Hsla const kButton = gui::rgb(0x3a342c);
inline gui::Hsla const kHover = gui::rgb(0xd04040);
inline gui::Hsla const kText = gui::rgb(0xf8f5f1);
inline gui::Hsla const kMenu = gui::rgb(0x2060d0);
inline gui::Hsla const kFocusRing = gui::rgb(0x40c040);

class Demo {
public:
    explicit Demo(gui::Context<Demo>& cx)
        : m_field_focus(cx.focus_handle())
        , m_list_focus(cx.focus_handle())
        , m_menu_focus(cx.focus_handle())
    {
        for (int i = 0; i < 40; ++i)
            m_items.push_back("item " + std::to_string(i));
    }

    static void bind(gui::App& app)
    {
        app.bind_keys({ gui::KeyBinding("secondary-t", AddItem {}, nullptr),
            gui::KeyBinding("secondary-m", OpenMenu {}, "Demo") });
    }

    std::vector<std::string> log;
    std::string typed;
    int clicks { 0 };
    bool menu_open { false };

    std::vector<std::string> const& items() const { return m_items; }
    gui::FocusHandle const& field_focus() const { return m_field_focus; }
    gui::FocusHandle const& list_focus() const { return m_list_focus; }

    gui::AnyElement render(gui::Window& window, gui::Context<Demo>& cx)
    {
        using namespace gui;
        auto root = div()
                        .id("demo")
                        .key_context("Demo")
                        .size_full()
                        .flex()
                        .flex_col()
                        .gap(10)
                        .p(10)
                        .bg(kBg)
                        .text_color(kText)
                        .text_size(14)
                        .on_action<AddItem>(cx.listener([](Demo& d, AddItem const&, Window&, Context<Demo>& cx) {
                            d.m_items.push_back("new " + std::to_string(d.m_items.size()));
                            d.m_scroll.scroll_to_item(d.m_items.size() - 1);
                            cx.notify();
                        }))
                        .on_action<OpenMenu>(cx.listener([](Demo& d, OpenMenu const&, Window& w, Context<Demo>& cx) { d.open_menu(w, cx); }))
                        .capture_any_mouse_down(cx.listener([](Demo& d, MouseDownEvent const&, Window&, Context<Demo>&) { d.log.push_back("capture root"); }))
                        .on_any_mouse_down(cx.listener([](Demo& d, MouseDownEvent const&, Window&, Context<Demo>&) { d.log.push_back("bubble root"); }));

        auto buttons = div().id("buttons").flex().flex_row().gap(8);
        for (int i = 0; i < 3; ++i) {
            buttons.child(div()
                              .id(ElementId("button", i))
                              .w(90)
                              .h(32)
                              .rounded(8)
                              .bg(kButton)
                              .hover([](Style& s) { s.background = kHover; })
                              .cursor_pointer()
                              .flex()
                              .items_center()
                              .justify_center()
                              .on_any_mouse_down(cx.listener([i](Demo& d, MouseDownEvent const&, Window&, Context<Demo>&) { d.log.push_back("bubble button " + std::to_string(i)); }))
                              .on_click(cx.listener([i](Demo& d, ClickEvent const&, Window&, Context<Demo>& cx) {
                                  d.clicks++;
                                  d.log.push_back("click " + std::to_string(i));
                                  cx.notify();
                              }))
                              .child("Button " + std::to_string(i)));
        }
        buttons.child(div()
                          .id("open-menu")
                          .w(90)
                          .h(32)
                          .rounded(8)
                          .bg(kButton)
                          .on_click(cx.listener([](Demo& d, ClickEvent const&, Window& w, Context<Demo>& cx) { d.open_menu(w, cx); }))
                          .child("Menu"));
        root.child(std::move(buttons));

        bool field_focused = m_field_focus.is_focused(window);
        auto handler = std::make_shared<FieldInput>(cx.weak_entity());
        root.child(div()
                       .id("field")
                       .track_focus(m_field_focus)
                       .h(28)
                       .px(6)
                       .rounded(4)
                       .border(2)
                       .border_color(field_focused ? kFocusRing : kButton)
                       .bg(rgb(0x262420))
                       .flex()
                       .items_center()
                       .child(canvas([](Bounds, Window&) {}, [focus = m_field_focus, handler](Bounds, Window& w) { w.handle_input(focus, handler); }).absolute().size_full())
                       .child(typed.empty() ? std::string("type here") : typed));

        bool list_focused = m_list_focus.is_focused(window);
        root.child(div()
                       .id("list-frame")
                       .track_focus(m_list_focus)
                       .border(2)
                       .border_color(list_focused ? kFocusRing : kButton)
                       .child(uniform_list(cx.entity(), "items", m_items.size(), [](Demo& d, ItemRange r, Window&, Context<Demo>&) {
                           std::vector<AnyElement> rows;
                           for (size_t i = r.start; i < r.end; ++i)
                               rows.push_back(div().id(ElementId("item", i)).h(24).px(6).child(d.m_items[i]));
                           return rows;
                       })
                                  .track_scroll(m_scroll)
                                  .h(144)));

        root.child(with_animation(div().id("pulse").w(60).h(20).bg(kMenu), "pulse", Animation { std::chrono::milliseconds(300), {}, false }, [](Style& s, float t) { s.opacity = t; }));

        if (menu_open) {
            root.child(deferred(anchored().position({ 320, 20 }).child(div()
                                                                           .id("menu")
                                                                           .key_context("Menu")
                                                                           .track_focus(m_menu_focus)
                                                                           .w(140)
                                                                           .h(80)
                                                                           .rounded(6)
                                                                           .bg(kMenu)
                                                                           .p(8)
                                                                           .on_key_down(cx.listener([](Demo& d, KeyDownEvent const& e, Window& w, Context<Demo>& cx) {
                                                                               if (e.keystroke.key == "escape") {
                                                                                   d.close_menu(w, cx);
                                                                                   cx.stop_propagation();
                                                                               }
                                                                           }))
                                                                           .on_mouse_down_out(cx.listener([](Demo& d, MouseDownEvent const&, Window& w, Context<Demo>& cx) { d.close_menu(w, cx); }))
                                                                           .child("Menu item"))));
        }
        return root;
    }

    void open_menu(gui::Window& window, gui::Context<Demo>& cx)
    {
        menu_open = true;
        m_menu_focus.focus(window);
        cx.notify();
    }
    void close_menu(gui::Window& window, gui::Context<Demo>& cx)
    {
        if (!menu_open)
            return;
        menu_open = false;
        m_field_focus.focus(window);
        cx.notify();
    }

private:
    struct FieldInput final : gui::InputHandler {
        explicit FieldInput(gui::WeakEntity<Demo> d)
            : demo(std::move(d))
        {
        }
        gui::WeakEntity<Demo> demo;
        void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text, gui::Window&, gui::App& app) override
        {
            demo.update(app, [&](Demo& d, gui::Context<Demo>& cx) {
                d.typed += text;
                cx.notify();
            });
        }
        void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view, std::optional<gui::Utf16Range>, gui::Window&, gui::App&) override { }
    };

    gui::FocusHandle m_field_focus;
    gui::FocusHandle m_list_focus;
    gui::FocusHandle m_menu_focus;
    gui::UniformListScrollHandle m_scroll;
    std::vector<std::string> m_items;
};

}
