#pragma once
// with_animation: a one-shot (or repeating) eased animation keyed by element id.
// Each frame the wrapped element's style is reset to how it was built and the
// animator restyles it for the eased progress; the window draws again until done.

#include <chrono>
#include <functional>

#include "gui/element.h"
#include "gui/window.h"

namespace gui {

struct Animation {
    std::chrono::nanoseconds duration { std::chrono::milliseconds(200) };
    std::function<float(float)> easing; // identity when empty
    bool repeat { false };
};

struct AnimationState {
    std::optional<base::Instant> start;
};

// Progress 0..1 of an animation started at `start`, eased.
float animation_progress(Animation const& a, base::Instant start, base::Instant now, bool& done);

template<typename E>
class AnimationElement : public Element {
public:
    // animator(E&, float) or animator(Style&, float)
    using Animator = std::function<void(E&, float)>;
    AnimationElement(E element, ElementId id, Animation animation, Animator animator)
        : m_element(std::move(element))
        , m_id(std::move(id))
        , m_animation(std::move(animation))
        , m_animator(std::move(animator))
    {
        if (auto* s = m_element.style_mut())
            m_base = *s;
    }
    AnimationElement(AnimationElement&&) noexcept = default;

    std::optional<ElementId> element_id() const override { return m_id; }
    LayoutId request_layout(Window& window, App& app) override
    {
        auto state = window.element_state_ptr<AnimationState>(window.current_path());
        auto now = window.now();
        if (!state->start)
            state->start = now;
        bool done = false;
        float t = animation_progress(m_animation, *state->start, now, done);
        if (auto* s = m_element.style_mut())
            *s = m_base;
        m_animator(m_element, t);
        // The kept tree restyles itself each frame: a redraw is enough, the view need not render.
        if (!done)
            window.refresh();
        return m_element.request_layout(window, app);
    }
    void prepaint(Bounds bounds, Window& window, App& app) override { m_element.prepaint(bounds, window, app); }
    void paint(Bounds bounds, Window& window, App& app) override { m_element.paint(bounds, window, app); }
    Style* style_mut() override { return m_element.style_mut(); }

private:
    E m_element;
    ElementId m_id;
    Animation m_animation;
    Animator m_animator;
    Style m_base;
};

template<typename E, typename F>
AnimationElement<std::remove_cvref_t<E>> with_animation(E&& element, ElementId id, Animation animation, F&& animator)
{
    using D = std::remove_cvref_t<E>;
    typename AnimationElement<D>::Animator fn;
    if constexpr (std::is_invocable_v<F&, Style&, float>)
        fn = [f = std::forward<F>(animator)](D& e, float t) mutable {
            if (auto* s = e.style_mut())
                f(*s, t);
        };
    else
        fn = std::forward<F>(animator);
    return AnimationElement<D>(D(std::move(element)), std::move(id), std::move(animation), std::move(fn));
}

}
