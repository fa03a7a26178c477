#include "gui/app.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "gui/image.h"
#include "gui/text.h"
#include "gui/window.h"

namespace gui {

void fatal(std::string const& message)
{
    std::fprintf(stderr, "tarvel-quorbs: %s\n", message.c_str());
    std::abort();
}

App::App(std::unique_ptr<Platform> platform, TextSystem* text_system)
    : m_platform(std::move(platform))
    , m_text_system(text_system)
    , m_pool(std::make_unique<BackgroundPool>())
    , m_alive(std::make_shared<bool>(true))
{
}

App::~App()
{
    m_alive.reset();
    // Downloads and file reads in flight are given up; windows drop their views,
    // then the pool ends without waiting long for what still runs.
    cancel_image_loads();
    auto windows = std::move(m_windows);
    windows.clear();
    m_pool.reset();
    m_globals.clear();
}

TextSystem& App::text_system()
{
    if (!m_text_system)
        m_text_system = &gui::text_system();
    return *m_text_system;
}

void App::run(std::function<void(App&)> on_launched)
{
    m_platform->run([this, on_launched = std::move(on_launched)] {
        begin_update();
        on_launched(*this);
        end_update();
    });
}

void App::quit() { m_platform->quit(); }

std::shared_ptr<EntitySlot> App::allocate_slot(std::type_index type)
{
    auto slot = std::make_shared<EntitySlot>();
    slot->id = m_next_entity++;
    slot->type = type;
    slot->released = m_released;
    m_slots[slot->id] = slot;
    return slot;
}

std::uint64_t App::generation_of(EntityId id) const
{
    auto it = m_slots.find(id);
    if (it == m_slots.end())
        return 0;
    auto s = it->second.lock();
    return s ? s->generation : 0;
}

void App::notify(EntityId id)
{
    m_effects.push_back({ Effect::Kind::Notify, id, typeid(void), nullptr, {} });
    if (m_update_depth == 0)
        flush_effects();
}

void App::defer(std::function<void(App&)> fn)
{
    m_effects.push_back({ Effect::Kind::Deferred, 0, typeid(void), nullptr, std::move(fn) });
    if (m_update_depth == 0)
        flush_effects();
}

void App::end_update()
{
    if (--m_update_depth == 0)
        flush_effects();
}

void App::notify_global(std::type_index type)
{
    m_effects.push_back({ Effect::Kind::Global, 0, type, nullptr, {} });
    if (m_update_depth == 0)
        flush_effects();
}

void App::flush_effects()
{
    if (m_flushing)
        return;
    m_flushing = true;
    ++m_update_depth;
    // Effects in the order they were made; effects made while flushing join the queue.
    for (size_t i = 0; i < m_effects.size(); ++i) {
        Effect e = std::move(m_effects[i]);
        switch (e.kind) {
        case Effect::Kind::Notify: {
            auto sit = m_slots.find(e.entity);
            if (sit != m_slots.end()) {
                if (auto s = sit->second.lock())
                    ++s->generation;
            }
            for (auto& [wid, w] : m_windows)
                if (w->rendered_view(e.entity))
                    w->refresh();
            auto it = m_observers.find(e.entity);
            if (it != m_observers.end()) {
                auto copy = it->second;
                for (auto& o : copy) {
                    // Skip observers removed by an earlier callback of this round.
                    auto now = m_observers.find(e.entity);
                    if (now == m_observers.end() || std::none_of(now->second.begin(), now->second.end(), [&](Observer const& x) { return x.key == o.key; }))
                        continue;
                    o.fn(*this);
                }
            }
            break;
        }
        case Effect::Kind::Emit: {
            auto it = m_subscribers.find(e.entity);
            if (it != m_subscribers.end()) {
                auto copy = it->second;
                for (auto& s : copy) {
                    if (s.event != e.type)
                        continue;
                    auto now = m_subscribers.find(e.entity);
                    if (now == m_subscribers.end() || std::none_of(now->second.begin(), now->second.end(), [&](Subscriber const& x) { return x.key == s.key; }))
                        continue;
                    s.fn(e.payload.get(), *this);
                }
            }
            break;
        }
        case Effect::Kind::Global: {
            auto it = m_global_observers.find(e.type);
            if (it != m_global_observers.end()) {
                auto copy = it->second;
                for (auto& o : copy)
                    o.fn(*this);
            }
            break;
        }
        case Effect::Kind::Deferred:
            if (e.deferred)
                e.deferred(*this);
            break;
        }
    }
    m_effects.clear();
    // Released entities: tell their release observers and forget their observers.
    std::vector<EntityId> released;
    {
        std::lock_guard lock(m_released->mutex);
        released.swap(m_released->ids);
    }
    for (EntityId id : released) {
        m_slots.erase(id);
        m_observers.erase(id);
        m_subscribers.erase(id);
        auto rel = m_release_observers.find(id);
        if (rel == m_release_observers.end())
            continue;
        auto fns = std::move(rel->second);
        m_release_observers.erase(rel);
        for (auto& [k, f] : fns)
            f(*this);
    }
    --m_update_depth;
    m_flushing = false;
    bool more_released;
    {
        std::lock_guard lock(m_released->mutex);
        more_released = !m_released->ids.empty();
    }
    if (!m_effects.empty() || more_released)
        flush_effects();
}

Subscription App::make_subscription(std::function<void()> remove)
{
    std::weak_ptr<bool> alive = m_alive;
    return Subscription([alive, remove = std::move(remove)] {
        if (!alive.expired())
            remove();
    });
}

Subscription App::observe_release(AnyEntity const& entity, std::function<void(App&)> fn)
{
    auto key = m_next_key++;
    EntityId id = entity.id();
    m_release_observers[id].push_back({ key, std::move(fn) });
    return make_subscription([this, id, key] {
        auto it = m_release_observers.find(id);
        if (it != m_release_observers.end())
            std::erase_if(it->second, [&](auto const& p) { return p.first == key; });
    });
}

Window& App::add_window(std::unique_ptr<Window> window)
{
    auto id = window->id();
    auto& ref = *window;
    m_windows[id] = std::move(window);
    return ref;
}

Window* App::window(WindowId id)
{
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows()
{
    std::vector<Window*> out;
    for (auto& [id, w] : m_windows)
        out.push_back(w.get());
    return out;
}

void App::refresh_windows()
{
    for (auto& [id, w] : m_windows)
        w->refresh_all();
}

void App::close_window(WindowId id)
{
    auto it = m_windows.find(id);
    if (it == m_windows.end())
        return;
    auto window = std::move(it->second);
    m_windows.erase(it);
    if (m_current_window == window.get())
        m_current_window = nullptr;
    window.reset();
    auto observers = m_window_closed;
    begin_update();
    for (auto& [k, fn] : observers)
        fn(*this, id);
    end_update();
}

Subscription App::on_window_closed(std::function<void(App&, WindowId)> fn)
{
    auto key = m_next_key++;
    m_window_closed.push_back({ key, std::move(fn) });
    return make_subscription([this, key] { std::erase_if(m_window_closed, [&](auto const& p) { return p.first == key; }); });
}

Subscription App::observe_appearance(std::function<void(App&, WindowAppearance)> fn)
{
    auto key = m_next_key++;
    m_appearance_observers.push_back({ key, std::move(fn) });
    return make_subscription([this, key] { std::erase_if(m_appearance_observers, [&](auto const& p) { return p.first == key; }); });
}

void App::window_appearance_changed(WindowAppearance a)
{
    auto observers = m_appearance_observers;
    begin_update();
    for (auto& [k, fn] : observers)
        fn(*this, a);
    end_update();
    refresh_windows();
}

bool App::dispatch_global_action(Action const& action)
{
    auto it = m_global_actions.find(action.type());
    if (it == m_global_actions.end())
        return false;
    auto handlers = it->second;
    begin_update();
    bool handled = false;
    for (auto h = handlers.rbegin(); h != handlers.rend() && !handled; ++h) {
        m_propagate = false;
        (*h)(action, *this);
        handled = !m_propagate;
    }
    m_propagate = true;
    end_update();
    return handled;
}

std::unique_ptr<Action> App::build_action(std::string_view name) const { return ActionRegistry::get().build(name); }

std::unique_ptr<Action> App::build_action(std::string_view name, nlohmann::json const& value) const
{
    return ActionRegistry::get().build(name, value);
}

void App::set_menus(std::vector<Menu> menus) { m_menus = std::make_unique<std::vector<Menu>>(std::move(menus)); }

std::vector<Menu> const& App::menus() const
{
    static std::vector<Menu> const empty;
    return m_menus ? *m_menus : empty;
}

FocusHandle App::focus_handle()
{
    FocusHandle h;
    h.m_state = std::make_shared<int>(0);
    h.m_id = m_next_focus++;
    return h;
}

void App::post(std::function<void(App&)> fn)
{
    std::weak_ptr<bool> alive = m_alive;
    m_platform->post([this, alive, fn = std::move(fn)] {
        if (alive.expired())
            return;
        begin_update();
        fn(*this);
        end_update();
    });
}

std::function<void()> App::task_body(std::shared_ptr<TaskControl> control, std::function<void(App&)> fn)
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive, control = std::move(control), fn = std::move(fn)] {
        if (alive.expired() || control->cancelled)
            return;
        control->done = true;
        begin_update();
        fn(*this);
        end_update();
    };
}

Task<void> App::after(Duration delay, std::function<void(App&)> fn)
{
    auto control = std::make_shared<TaskControl>();
    m_platform->post_at(now() + delay, task_body(control, std::move(fn)));
    return Task<void>(control);
}

Task<void> App::spawn(std::function<void(App&)> fn)
{
    auto control = std::make_shared<TaskControl>();
    m_platform->post(task_body(control, std::move(fn)));
    return Task<void>(control);
}

void App::set_reduce_motion(bool on)
{
    if (on == m_reduce_motion)
        return;
    m_reduce_motion = on;
    refresh_windows();
}

void App::activate(bool)
{
    for (auto& [id, w] : m_windows)
        w->activate_window();
}

void FocusHandle::focus(Window& window) const { window.focus(*this); }
bool FocusHandle::is_focused(Window const& window) const { return m_state && window.focused() == m_id; }
bool FocusHandle::contains_focused(Window const& window) const { return m_state && window.focus_in_path(m_id); }
bool FocusHandle::within_focused(Window const& window) const
{
    auto f = window.focused();
    return m_state && f && window.focus_contains(*f, m_id);
}

}
