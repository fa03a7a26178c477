#pragma once
// The application: entities and their handles, contexts, globals with
// observers, effects (notify, emit) flushed after each outermost update,
// windows, the keymap and global action handlers, the UI executor and the
// background pool. Everything here runs on the UI thread.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "gui/action.h"
#include "gui/executor.h"
#include "gui/keymap.h"
#include "gui/menu.h"
#include "gui/platform.h"

namespace gui {

class App;
class Window;
class AnyElement;
class TextSystem;
class AssetSource;
class HttpClient;
template<typename T>
class Context;
template<typename T>
class Entity;
template<typename T>
class WeakEntity;

using EntityId = std::uint64_t;
using WindowId = std::uint64_t;

[[noreturn]] void fatal(std::string const& message);

// Ids of released entities, filled by whichever thread drops the last handle.
struct ReleasedEntities {
    std::mutex mutex;
    std::vector<EntityId> ids;
};

// One entity's storage; handles share it.
struct EntitySlot {
    EntityId id { 0 };
    std::type_index type { typeid(void) };
    std::shared_ptr<void> value;
    bool leased { false };
    std::uint64_t generation { 0 }; // bumped by every notify
    std::weak_ptr<ReleasedEntities> released;
    ~EntitySlot()
    {
        if (auto list = released.lock()) {
            std::lock_guard lock(list->mutex);
            list->ids.push_back(id);
        }
    }
};

// Ends an observation or subscription when dropped, unless detached.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe)
        : m_unsubscribe(std::move(unsubscribe))
    {
    }
    Subscription(Subscription&& o) noexcept
        : m_unsubscribe(std::move(o.m_unsubscribe))
    {
        o.m_unsubscribe = nullptr;
    }
    Subscription& operator=(Subscription&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_unsubscribe = std::move(o.m_unsubscribe);
            o.m_unsubscribe = nullptr;
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void detach() { m_unsubscribe = nullptr; }
    void reset()
    {
        if (auto f = std::move(m_unsubscribe)) {
            m_unsubscribe = nullptr;
            f();
        }
    }

private:
    std::function<void()> m_unsubscribe;
};

// A handle of any entity type (views embedded as elements use it).
class AnyEntity {
public:
    AnyEntity() = default;
    explicit AnyEntity(std::shared_ptr<EntitySlot> slot)
        : m_slot(std::move(slot))
    {
    }
    EntityId id() const { return m_slot ? m_slot->id : 0; }
    std::shared_ptr<EntitySlot> const& slot() const { return m_slot; }
    explicit operator bool() const { return m_slot != nullptr; }

protected:
    std::shared_ptr<EntitySlot> m_slot;
};

template<typename T>
class Entity : public AnyEntity {
public:
    Entity() = default;
    explicit Entity(std::shared_ptr<EntitySlot> slot)
        : AnyEntity(std::move(slot))
    {
    }

    // fn(T&, Context<T>&); cx is the App, a Context or a TestApp.
    template<typename Cx, typename F>
    decltype(auto) update(Cx& cx, F&& fn) const;
    template<typename Cx>
    T const& read(Cx& cx) const;
    WeakEntity<T> downgrade() const;
    friend bool operator==(Entity const& a, Entity const& b) { return a.id() == b.id(); }
};

template<typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(std::weak_ptr<EntitySlot> slot, EntityId id)
        : m_slot(std::move(slot))
        , m_id(id)
    {
    }
    std::optional<Entity<T>> upgrade() const
    {
        if (auto s = m_slot.lock(); s && s->value)
            return Entity<T>(std::move(s));
        return std::nullopt;
    }
    // Does nothing and returns false when the entity is gone.
    template<typename Cx, typename F>
    bool update(Cx& cx, F&& fn) const;
    EntityId id() const { return m_id; }
    bool is_alive() const { return !m_slot.expired(); }

private:
    std::weak_ptr<EntitySlot> m_slot;
    EntityId m_id { 0 };
};

class FocusHandle;
struct FocusState;
using FocusId = std::uint64_t;

// A shared focus target: elements track it, windows focus it.
class FocusHandle {
public:
    FocusHandle() = default;
    FocusId id() const { return m_state ? m_id : 0; }
    explicit operator bool() const { return m_state != nullptr; }
    void focus(Window& window) const;
    bool is_focused(Window const& window) const;
    // Focused itself or one of the elements inside the element that tracks it.
    bool contains_focused(Window const& window) const;
    // In the focus path (focused element and its ancestors).
    bool within_focused(Window const& window) const;
    friend bool operator==(FocusHandle const& a, FocusHandle const& b) { return a.id() == b.id(); }

private:
    friend class App;
    std::shared_ptr<int> m_state;
    FocusId m_id { 0 };
};

enum class DispatchPhase : std::uint8_t { Capture, Bubble };



// Remote images: the program installs a GET client; the framework calls it on its own threads.
class HttpClient {
public:
    struct Response {
        int status { 0 };
        std::string body;
    };
    virtual ~HttpClient() = default;
    // Blocking, on a thread of the background pool: within a deadline, and given up
    // soon after `cancel` (when set) turns true.
    virtual base::Result<Response> get(std::string const& url, std::atomic<bool> const* cancel) = 0;
};

class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<std::string> load(std::string const& path) = 0;
    virtual std::vector<std::string> list(std::string const& prefix) = 0;
    // An SVG's coverage drawn ahead of time at this size, if the source has it.
    virtual std::optional<std::span<std::uint8_t const>> coverage(std::string const& /*path*/, int /*width*/, int /*height*/) { return std::nullopt; }
};

struct OpenWindowOptions {
    WindowOptions platform;
    std::chrono::nanoseconds min_frame_interval { 0 };
    Hsla clear_color { 0, 0, 0, 1 };
};

class App {
public:
    explicit App(std::unique_ptr<Platform> platform, TextSystem* text_system = nullptr);
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    App& app() { return *this; }
    Platform& platform() { return *m_platform; }
    TextSystem& text_system();
    void set_text_system(TextSystem* ts) { m_text_system = ts; }

    // Runs the platform loop; `on_launched` runs once inside it.
    void run(std::function<void(App&)> on_launched);
    void quit();

    // Entities.
    template<typename T, typename F>
    Entity<T> new_entity(F&& build);
    template<typename T>
    Context<T> context_for(Entity<T> const& e);

    // Effects flushed after the outermost update.
    void notify(EntityId id);
    template<typename E>
    void emit(EntityId emitter, E event);
    // Runs after the current effects are flushed (or at the next turn outside an update).
    void defer(std::function<void(App&)> fn);

    template<typename E, typename F>
    Subscription observe(Entity<E> const& emitter, F&& callback); // callback(Entity<E> const&, App&)
    template<typename Event, typename E, typename F>
    Subscription subscribe(Entity<E> const& emitter, F&& callback); // callback(Entity<E> const&, Event const&, App&)
    // Runs when the entity is released.
    Subscription observe_release(AnyEntity const& entity, std::function<void(App&)> fn);

    // Globals.
    template<typename G>
    void set_global(G value);
    template<typename G>
    G& global();
    template<typename G>
    G* try_global();
    template<typename G>
    bool has_global() const { return m_globals.count(typeid(G)) != 0; }
    template<typename G>
    G& default_global();
    // Its observers are told as for a change.
    template<typename G>
    void remove_global();
    // fn(G&, App&) with observers told afterwards.
    template<typename G, typename F>
    decltype(auto) update_global(F&& fn);
    template<typename G>
    Subscription observe_global(std::function<void(App&)> fn);

    // Windows.
    // Stops the program with "cannot open the window: …" when the platform refuses.
    template<typename V, typename F>
    Window& open_window(OpenWindowOptions options, F&& build); // build(Window&, Context<V>&) -> V
    template<typename V, typename F>
    base::Result<Window*> try_open_window(OpenWindowOptions options, F&& build);
    Window* window(WindowId id);
    std::vector<Window*> windows();
    // Re-renders every view of every window.
    void refresh_windows();
    Subscription on_window_closed(std::function<void(App&, WindowId)> fn);

    // Actions.
    void bind_keys(std::vector<KeyBinding> bindings) { m_keymap.add(std::move(bindings)); }
    Keymap const& keymap() const { return m_keymap; }
    Keymap& keymap_mut() { return m_keymap; }
    template<typename A>
    void on_action(std::function<void(A const&, App&)> fn);
    // True when an app-level handler took it.
    bool dispatch_global_action(Action const& action);
    bool has_global_action_handler(std::type_index type) const { return m_global_actions.count(type) != 0; }
    std::unique_ptr<Action> build_action(std::string_view name) const;
    std::unique_ptr<Action> build_action(std::string_view name, nlohmann::json const& value) const;
    void set_menus(std::vector<Menu> menus);
    std::vector<Menu> const& menus() const;
    // Lets the current action or event go on to the next handler.
    void propagate() { m_propagate = true; }
    void stop_propagation() { m_propagate = false; }
    bool propagating() const { return m_propagate; }
    void set_propagating(bool p) { m_propagate = p; }

    // Focus.
    FocusHandle focus_handle();

    // Time and work.
    base::Instant now() const { return base::clock().now(); }
    void post(std::function<void(App&)> fn);
    // One-shot timer on the UI thread.
    Task<void> after(Duration delay, std::function<void(App&)> fn);
    Task<void> spawn(std::function<void(App&)> fn);
    template<typename Work, typename Apply>
    Task<void> spawn_background(Work&& work, Apply&& apply); // apply(result, App&) on the UI thread
    BackgroundPool& background() { return *m_pool; }
    template<typename M, typename F>
    Task<void> receive(Receiver<M> receiver, F&& fn); // fn(M, App&) per message
    // How long one turn of the loop spends on a channel's messages.
    static constexpr std::chrono::milliseconds RECEIVE_BUDGET { 4 };

    // Reduce motion: one application-wide flag every animation reads.
    bool reduce_motion() const { return m_reduce_motion; }
    void set_reduce_motion(bool on);

    // Platform services.
    std::optional<std::string> read_clipboard() { return m_platform->read_clipboard(); }
    void write_clipboard(std::string const& text) { m_platform->write_clipboard(text); }
    WindowAppearance appearance() { return m_platform->appearance(); }
    Subscription observe_appearance(std::function<void(App&, WindowAppearance)> fn);
    Bounds primary_display_bounds() { return m_platform->primary_display_bounds(); }
    base::Status open_url(std::string const& url) { return m_platform->open_url(url); }
    base::Status reveal_path(std::filesystem::path const& path) { return m_platform->reveal_path(path); }
    void activate(bool ignoring_other_apps = true);

    void set_asset_source(std::shared_ptr<AssetSource> source) { m_assets = std::move(source); }
    AssetSource* asset_source() const { return m_assets.get(); }
    void set_http_client(std::shared_ptr<HttpClient> client) { m_http = std::move(client); }
    std::shared_ptr<HttpClient> http_client() const { return m_http; }

    // Internal, used by contexts and windows.
    template<typename T, typename F>
    decltype(auto) update_slot(std::shared_ptr<EntitySlot> const& slot, F&& fn);
    void begin_update() { ++m_update_depth; }
    void end_update();
    void flush_effects();
    void close_window(WindowId id);
    void window_appearance_changed(WindowAppearance a);
    Window* current_window() const { return m_current_window; }
    void set_current_window(Window* w) { m_current_window = w; }
    std::uint64_t generation_of(EntityId id) const;
    // Expires when the app is gone, for threads that post back to it.
    std::weak_ptr<bool> alive_token() const { return m_alive; }

private:
    friend class FocusHandle;
    template<typename T>
    friend class Context;

    struct Observer {
        std::uint64_t key;
        std::weak_ptr<EntitySlot> emitter;
        std::function<void(App&)> fn;
    };
    struct Subscriber {
        std::uint64_t key;
        std::weak_ptr<EntitySlot> emitter;
        std::type_index event;
        std::function<void(void const*, App&)> fn;
    };
    struct Effect {
        enum class Kind : std::uint8_t { Notify, Emit, Global, Deferred } kind;
        EntityId entity { 0 };
        std::type_index type { typeid(void) };
        std::shared_ptr<void> payload;
        std::function<void(App&)> deferred;
    };
    struct GlobalObserver {
        std::uint64_t key;
        std::function<void(App&)> fn;
    };

    std::shared_ptr<EntitySlot> allocate_slot(std::type_index type);
    Window& add_window(std::unique_ptr<Window> window);
    Subscription make_subscription(std::function<void()> remove);
    // Runs fn inside an update unless the task was cancelled or the app is gone.
    std::function<void()> task_body(std::shared_ptr<TaskControl> control, std::function<void(App&)> fn);
    void notify_global(std::type_index type);

    std::unique_ptr<Platform> m_platform;
    TextSystem* m_text_system { nullptr };
    std::unique_ptr<BackgroundPool> m_pool;
    std::shared_ptr<bool> m_alive;
    EntityId m_next_entity { 1 };
    std::uint64_t m_next_key { 1 };
    std::unordered_map<EntityId, std::weak_ptr<EntitySlot>> m_slots;
    std::shared_ptr<ReleasedEntities> m_released { std::make_shared<ReleasedEntities>() };
    std::unordered_map<EntityId, std::vector<Observer>> m_observers;
    std::unordered_map<EntityId, std::vector<Subscriber>> m_subscribers;
    std::unordered_map<EntityId, std::vector<std::pair<std::uint64_t, std::function<void(App&)>>>> m_release_observers;
    std::map<std::type_index, std::shared_ptr<void>> m_globals;
    std::map<std::type_index, std::vector<GlobalObserver>> m_global_observers;
    std::vector<Effect> m_effects;
    int m_update_depth { 0 };
    bool m_flushing { false };
    std::map<WindowId, std::unique_ptr<Window>> m_windows;
    WindowId m_next_window { 1 };
    Window* m_current_window { nullptr };
    std::vector<std::pair<std::uint64_t, std::function<void(App&, WindowId)>>> m_window_closed;
    std::vector<std::pair<std::uint64_t, std::function<void(App&, WindowAppearance)>>> m_appearance_observers;
    Keymap m_keymap;
    std::map<std::type_index, std::vector<std::function<void(Action const&, App&)>>> m_global_actions;
    std::unique_ptr<std::vector<Menu>> m_menus;
    bool m_propagate { true };
    FocusId m_next_focus { 1 };
    bool m_reduce_motion { false };
    std::shared_ptr<AssetSource> m_assets;
    std::shared_ptr<HttpClient> m_http;
    std::function<void(App&)> m_launched;
};

inline App& app_of(App& app) { return app; }

// What an entity's code sees while it runs: the App, plus its own handle.
template<typename T>
class Context {
public:
    Context(App& app, std::shared_ptr<EntitySlot> slot)
        : m_app(app)
        , m_slot(std::move(slot))
    {
    }
    App& app() { return m_app; }
    operator App&() { return m_app; }

    Entity<T> entity() const { return Entity<T>(m_slot); }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(m_slot, m_slot->id); }
    EntityId entity_id() const { return m_slot->id; }

    // Marks this entity's views for re-render on the next frame and tells observers.
    void notify() { m_app.notify(m_slot->id); }
    template<typename E>
    void emit(E event) { m_app.emit<E>(m_slot->id, std::move(event)); }

    // callback(T&, Entity<E> const&, Context<T>&)
    template<typename E, typename F>
    Subscription observe(Entity<E> const& other, F&& callback);
    // callback(T&, Entity<E> const&, Event const&, Context<T>&); Event is the callback's third parameter.
    template<typename E, typename F>
    Subscription subscribe(Entity<E> const& other, F&& callback);
    template<typename G, typename F>
    Subscription observe_global(F&& callback); // callback(T&, Context<T>&)
    template<typename F>
    Subscription on_release(F&& callback); // callback(App&)

    // A closure for element listeners that re-enters this entity: fn(T&, event, Window&, Context<T>&).
    template<typename F>
    auto listener(F&& fn) const;

    template<typename U, typename F>
    Entity<U> new_entity(F&& build) { return m_app.new_entity<U>(std::forward<F>(build)); }

    // fn(T&, Context<T>&) soon on the UI thread, skipped when the entity is gone.
    template<typename F>
    Task<void> spawn(F&& fn);
    template<typename F>
    Task<void> after(Duration delay, F&& fn);
    // work() on the pool, then apply(T&, result, Context<T>&) on the UI thread.
    template<typename Work, typename Apply>
    Task<void> spawn_background(Work&& work, Apply&& apply);
    template<typename M, typename F>
    Task<void> receive(Receiver<M> receiver, F&& fn); // fn(T&, M, Context<T>&)
    // fn(T&, Context<T>&) after the current effects.
    template<typename F>
    void defer(F&& fn);

    // Focus changes of a handle in a window: fn(T&, Window&, Context<T>&).
    template<typename F>
    Subscription on_focus_in(FocusHandle const& handle, Window& window, F&& fn);
    template<typename F>
    Subscription on_focus_out(FocusHandle const& handle, Window& window, F&& fn);
    // Every focus change of the window: fn(T&, Window::FocusEvent const&, Window&, Context<T>&).
    template<typename F>
    Subscription observe_focus(Window& window, F&& fn);

    FocusHandle focus_handle() { return m_app.focus_handle(); }
    void propagate() { m_app.propagate(); }
    void stop_propagation() { m_app.stop_propagation(); }
    template<typename G>
    G& global() { return m_app.global<G>(); }
    template<typename G>
    void set_global(G value) { m_app.set_global<G>(std::move(value)); }
    void refresh_windows() { m_app.refresh_windows(); }
    bool reduce_motion() const { return m_app.reduce_motion(); }
    std::optional<std::string> read_clipboard() { return m_app.read_clipboard(); }
    void write_clipboard(std::string const& text) { m_app.write_clipboard(text); }
    base::Status open_url(std::string const& url) { return m_app.open_url(url); }
    base::Instant now() const { return m_app.now(); }

private:
    App& m_app;
    std::shared_ptr<EntitySlot> m_slot;
};

template<typename T>
App& app_of(Context<T>& cx)
{
    return cx.app();
}

// ---- templates ----

template<typename T, typename F>
Entity<T> App::new_entity(F&& build)
{
    auto slot = allocate_slot(typeid(T));
    slot->leased = true;
    begin_update();
    Context<T> cx(*this, slot);
    T value = [&]() -> T {
        if constexpr (std::is_invocable_v<F, Context<T>&>)
            return std::forward<F>(build)(cx);
        else
            return std::forward<F>(build)();
    }();
    slot->value = std::make_shared<T>(std::move(value));
    slot->leased = false;
    end_update();
    return Entity<T>(slot);
}

template<typename T>
Context<T> App::context_for(Entity<T> const& e)
{
    return Context<T>(*this, e.slot());
}

template<typename T, typename F>
decltype(auto) App::update_slot(std::shared_ptr<EntitySlot> const& slot_ref, F&& fn)
{
    // Keep the entity alive for the call even if the last handle drops inside it.
    std::shared_ptr<EntitySlot> slot = slot_ref;
    if (slot->leased)
        fatal("an entity is updated while it is already being updated");
    slot->leased = true;
    begin_update();
    struct Restore {
        App& app;
        EntitySlot& slot;
        ~Restore()
        {
            slot.leased = false;
            app.end_update();
        }
    } restore { *this, *slot };
    Context<T> cx(*this, slot);
    return std::forward<F>(fn)(*static_cast<T*>(slot->value.get()), cx);
}

template<typename T>
template<typename Cx, typename F>
decltype(auto) Entity<T>::update(Cx& cx, F&& fn) const
{
    return app_of(cx).template update_slot<T>(m_slot, std::forward<F>(fn));
}

template<typename T>
template<typename Cx>
T const& Entity<T>::read(Cx&) const
{
    if (m_slot->leased)
        fatal("an entity is read while it is being updated");
    return *static_cast<T const*>(m_slot->value.get());
}

template<typename T>
WeakEntity<T> Entity<T>::downgrade() const
{
    return WeakEntity<T>(m_slot, m_slot ? m_slot->id : 0);
}

template<typename T>
template<typename Cx, typename F>
bool WeakEntity<T>::update(Cx& cx, F&& fn) const
{
    auto s = m_slot.lock();
    if (!s || !s->value)
        return false;
    app_of(cx).template update_slot<T>(s, std::forward<F>(fn));
    return true;
}

template<typename E>
void App::emit(EntityId emitter, E event)
{
    Effect e { Effect::Kind::Emit, emitter, typeid(E), std::make_shared<E>(std::move(event)), {} };
    m_effects.push_back(std::move(e));
    if (m_update_depth == 0)
        flush_effects();
}

template<typename E, typename F>
Subscription App::observe(Entity<E> const& emitter, F&& callback)
{
    auto key = m_next_key++;
    std::weak_ptr<EntitySlot> weak = emitter.slot();
    m_observers[emitter.id()].push_back({ key, weak, [weak, cb = std::forward<F>(callback)](App& app) {
                                             if (auto s = weak.lock())
                                                 cb(Entity<E>(s), app);
                                         } });
    EntityId id = emitter.id();
    return make_subscription([this, id, key] {
        auto it = m_observers.find(id);
        if (it != m_observers.end())
            std::erase_if(it->second, [&](Observer const& o) { return o.key == key; });
    });
}

template<typename Event, typename E, typename F>
Subscription App::subscribe(Entity<E> const& emitter, F&& callback)
{
    auto key = m_next_key++;
    std::weak_ptr<EntitySlot> weak = emitter.slot();
    m_subscribers[emitter.id()].push_back({ key, weak, typeid(Event), [weak, cb = std::forward<F>(callback)](void const* ev, App& app) {
                                               if (auto s = weak.lock())
                                                   cb(Entity<E>(s), *static_cast<Event const*>(ev), app);
                                           } });
    EntityId id = emitter.id();
    return make_subscription([this, id, key] {
        auto it = m_subscribers.find(id);
        if (it != m_subscribers.end())
            std::erase_if(it->second, [&](Subscriber const& o) { return o.key == key; });
    });
}

template<typename G>
void App::set_global(G value)
{
    m_globals[typeid(G)] = std::make_shared<G>(std::move(value));
    notify_global(typeid(G));
}

template<typename G>
G& App::global()
{
    auto it = m_globals.find(typeid(G));
    if (it == m_globals.end())
        fatal(std::string("no global of type ") + typeid(G).name());
    return *static_cast<G*>(it->second.get());
}

template<typename G>
G* App::try_global()
{
    auto it = m_globals.find(typeid(G));
    return it == m_globals.end() ? nullptr : static_cast<G*>(it->second.get());
}

template<typename G>
G& App::default_global()
{
    auto it = m_globals.find(typeid(G));
    if (it == m_globals.end())
        it = m_globals.emplace(typeid(G), std::make_shared<G>()).first;
    return *static_cast<G*>(it->second.get());
}

template<typename G>
void App::remove_global()
{
    if (m_globals.erase(typeid(G)))
        notify_global(typeid(G));
}

template<typename G, typename F>
decltype(auto) App::update_global(F&& fn)
{
    G& g = default_global<G>();
    begin_update();
    notify_global(typeid(G));
    struct End {
        App& app;
        ~End() { app.end_update(); }
    } end { *this };
    return std::forward<F>(fn)(g, *this);
}

template<typename G>
Subscription App::observe_global(std::function<void(App&)> fn)
{
    auto key = m_next_key++;
    m_global_observers[typeid(G)].push_back({ key, std::move(fn) });
    return make_subscription([this, key] {
        auto it = m_global_observers.find(typeid(G));
        if (it != m_global_observers.end())
            std::erase_if(it->second, [&](GlobalObserver const& o) { return o.key == key; });
    });
}

template<typename A>
void App::on_action(std::function<void(A const&, App&)> fn)
{
    m_global_actions[typeid(A)].push_back([fn = std::move(fn)](Action const& a, App& app) { fn(static_cast<A const&>(a), app); });
}

template<typename Work, typename Apply>
Task<void> App::spawn_background(Work&& work, Apply&& apply)
{
    auto control = std::make_shared<TaskControl>();
    using R = std::invoke_result_t<Work>;
    auto alive = std::weak_ptr<bool>(m_alive);
    Platform* platform = m_platform.get();
    m_pool->spawn([this, control, alive, platform, work = std::forward<Work>(work), apply = std::forward<Apply>(apply)]() mutable {
        if (control->cancelled)
            return;
        auto result = std::make_shared<R>(work());
        if (control->cancelled || alive.expired())
            return;
        platform->post([this, control, alive, result, apply = std::move(apply)]() mutable {
            if (control->cancelled || alive.expired())
                return;
            control->done = true;
            begin_update();
            apply(std::move(*result), *this);
            end_update();
        });
    });
    return Task<void>(control);
}

template<typename M, typename F>
Task<void> App::receive(Receiver<M> receiver, F&& fn)
{
    auto control = std::make_shared<TaskControl>();
    auto rx = std::make_shared<Receiver<M>>(std::move(receiver));
    auto alive = std::weak_ptr<bool>(m_alive);
    Platform* platform = m_platform.get();
    auto handler = std::make_shared<std::function<void(M, App&)>>(std::forward<F>(fn));
    auto scheduled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Receiver<M>> weak_rx = rx;
    // A drain takes a bounded share of the loop: what is left waits for the next turn, after
    // the frames and input, so a sender faster than its handler cannot hold the window.
    auto drain = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_drain = drain;
    *drain = [this, control, alive, platform, weak_rx, weak_drain, handler, scheduled] {
        scheduled->store(false);
        auto r = weak_rx.lock();
        if (!r || control->cancelled || alive.expired())
            return;
        auto deadline = std::chrono::steady_clock::now() + RECEIVE_BUDGET;
        while (auto m = r->try_recv()) {
            if (control->cancelled)
                return;
            begin_update();
            (*handler)(std::move(*m), *this);
            end_update();
            if (std::chrono::steady_clock::now() >= deadline) {
                if (auto again = weak_drain.lock(); again && !scheduled->exchange(true))
                    platform->post([again] { (*again)(); });
                return;
            }
        }
    };
    rx->set_waker([platform, weak_drain, scheduled] {
        if (scheduled->exchange(true))
            return;
        platform->post([weak_drain] {
            if (auto d = weak_drain.lock())
                (*d)();
        });
    });
    // The receiver lives as long as the task.
    control->on_cancel = [rx, drain] { rx->close(); };
    return Task<void>(control);
}

// ---- Context templates ----

namespace detail {
template<typename F>
struct callable_traits : callable_traits<decltype(&F::operator())> { };
template<typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...) const> {
    using args = std::tuple<A...>;
};
template<typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...)> {
    using args = std::tuple<A...>;
};
template<typename R, typename... A>
struct callable_traits<R (*)(A...)> {
    using args = std::tuple<A...>;
};
template<typename F, size_t I>
using arg_t = std::remove_cvref_t<std::tuple_element_t<I, typename callable_traits<std::remove_cvref_t<F>>::args>>;
}

template<typename T>
template<typename E, typename F>
Subscription Context<T>::observe(Entity<E> const& other, F&& callback)
{
    WeakEntity<T> self = weak_entity();
    return m_app.observe(other, [self, cb = std::forward<F>(callback)](Entity<E> const& e, App& app) {
        self.update(app, [&](T& t, Context<T>& cx) { cb(t, e, cx); });
    });
}

template<typename T>
template<typename E, typename F>
Subscription Context<T>::subscribe(Entity<E> const& other, F&& callback)
{
    using Event = detail::arg_t<F, 2>;
    WeakEntity<T> self = weak_entity();
    return m_app.template subscribe<Event>(other, [self, cb = std::forward<F>(callback)](Entity<E> const& e, Event const& ev, App& app) {
        self.update(app, [&](T& t, Context<T>& cx) { cb(t, e, ev, cx); });
    });
}

template<typename T>
template<typename G, typename F>
Subscription Context<T>::observe_global(F&& callback)
{
    WeakEntity<T> self = weak_entity();
    return m_app.template observe_global<G>([self, cb = std::forward<F>(callback)](App& app) {
        self.update(app, [&](T& t, Context<T>& cx) { cb(t, cx); });
    });
}

template<typename T>
template<typename F>
Subscription Context<T>::on_release(F&& callback)
{
    return m_app.observe_release(entity(), std::forward<F>(callback));
}

template<typename T>
template<typename F>
auto Context<T>::listener(F&& fn) const
{
    return [self = weak_entity(), fn = std::forward<F>(fn)](auto const& event, Window& window, App& app) {
        self.update(app, [&](T& t, Context<T>& cx) { std::invoke(fn, t, event, window, cx); });
    };
}

template<typename T>
template<typename F>
Task<void> Context<T>::spawn(F&& fn)
{
    return m_app.spawn([self = weak_entity(), fn = std::forward<F>(fn)](App& app) mutable {
        self.update(app, [&](T& t, Context<T>& cx) { fn(t, cx); });
    });
}

template<typename T>
template<typename F>
Task<void> Context<T>::after(Duration delay, F&& fn)
{
    return m_app.after(delay, [self = weak_entity(), fn = std::forward<F>(fn)](App& app) mutable {
        self.update(app, [&](T& t, Context<T>& cx) { fn(t, cx); });
    });
}

template<typename T>
template<typename Work, typename Apply>
Task<void> Context<T>::spawn_background(Work&& work, Apply&& apply)
{
    using R = std::invoke_result_t<Work>;
    return m_app.spawn_background(std::forward<Work>(work), [self = weak_entity(), apply = std::forward<Apply>(apply)](R result, App& app) mutable {
        self.update(app, [&](T& t, Context<T>& cx) { apply(t, std::move(result), cx); });
    });
}

template<typename T>
template<typename M, typename F>
Task<void> Context<T>::receive(Receiver<M> receiver, F&& fn)
{
    return m_app.receive(std::move(receiver), [self = weak_entity(), fn = std::forward<F>(fn)](M m, App& app) mutable {
        self.update(app, [&](T& t, Context<T>& cx) { fn(t, std::move(m), cx); });
    });
}

template<typename T>
template<typename F>
void Context<T>::defer(F&& fn)
{
    m_app.defer([self = weak_entity(), fn = std::forward<F>(fn)](App& app) mutable {
        self.update(app, [&](T& t, Context<T>& cx) { fn(t, cx); });
    });
}

}
