/*
 * Lets one non-template element run a pair of callables of any suitable type. The canvas()
 * function deduces the state type S from what the prepaint callable returns, then wraps both
 * callables in lambdas that agree on S. Canvas holds that state as a shared_ptr<void> from the
 * prepaint pass to the paint pass, so with a non-void S prepaint must run before paint.
 */
#pragma once
// canvas(prepaint, paint): custom drawing. prepaint(bounds, window[, app])
// returns state handed to paint(bounds, state&, window[, app]); the canvas takes
// its size from its style.

#include <functional>
#include <memory>
#include <type_traits>

#include "gui/element.h"
#include "gui/styled.h"
#include "gui/window.h"

namespace gui {

class Canvas : public Element, public Styled<Canvas> {
public:
    using Prepaint = std::function<std::shared_ptr<void>(Bounds, Window&, App&)>;
    using Paint = std::function<void(Bounds, void*, Window&, App&)>;

    Canvas(Prepaint prepaint, Paint paint)
        : m_prepaint(std::move(prepaint))
        , m_paint(std::move(paint))
    {
    }
    Canvas(Canvas&&) noexcept = default;
    Canvas& operator=(Canvas&&) noexcept = default;

    LayoutId request_layout(Window& window, App&) override { return window.request_layout(m_style, {}); }
    // Each pass replaces the previous state, releasing this element's hold on it.
    void prepaint(Bounds bounds, Window& window, App& app) override { m_state = m_prepaint ? m_prepaint(bounds, window, app) : nullptr; }
    void paint(Bounds bounds, Window& window, App& app) override
    {
        if (m_paint)
            m_paint(bounds, m_state.get(), window, app);
    }
    Style* style_mut() override { return &m_style; }

private:
    Prepaint m_prepaint;
    Paint m_paint;
    std::shared_ptr<void> m_state;
};

namespace detail {
template<typename P>
auto canvas_state()
{
    // The result is wrapped in type_identity so that S can be void and is never constructed here.
    // A callable that accepts both forms gets the one with App&.
    if constexpr (std::is_invocable_v<P&, Bounds, Window&, App&>)
        return std::type_identity<std::invoke_result_t<P&, Bounds, Window&, App&>> {};
    else
        return std::type_identity<std::invoke_result_t<P&, Bounds, Window&>> {};
}
}

template<typename P, typename Q>
Canvas canvas(P&& prepaint, Q&& paint)
{
    using S = typename decltype(detail::canvas_state<std::remove_cvref_t<P>>())::type;
    // The lambda owns its callable, which must be copyable because std::function requires it;
    // mutable lets the callable change its own captures.
    Canvas::Prepaint pre = [p = std::forward<P>(prepaint)](Bounds b, Window& w, App& a) mutable -> std::shared_ptr<void> {
        if constexpr (std::is_void_v<S>) {
            if constexpr (std::is_invocable_v<P, Bounds, Window&, App&>)
                p(b, w, a);
            else
                p(b, w);
            return nullptr;
        } else {
            // make_shared<S> records how to destroy S, so the right destructor runs even through
            // shared_ptr<void>.
            if constexpr (std::is_invocable_v<P, Bounds, Window&, App&>)
                return std::make_shared<S>(p(b, w, a));
            else
                return std::make_shared<S>(p(b, w));
        }
    };
    Canvas::Paint pnt = [q = std::forward<Q>(paint)](Bounds b, void* state, Window& w, App& a) mutable {
        if constexpr (std::is_void_v<S>) {
            if constexpr (std::is_invocable_v<Q, Bounds, Window&, App&>)
                q(b, w, a);
            else
                q(b, w);
        } else {
            // This unchecked cast relies on the prepaint lambda having stored exactly an S.
            S& s = *static_cast<S*>(state);
            if constexpr (std::is_invocable_v<Q, Bounds, S&, Window&, App&>)
                q(b, s, w, a);
            else
                q(b, s, w);
        }
    };
    return Canvas(std::move(pre), std::move(pnt));
}

}
