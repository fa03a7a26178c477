#pragma once
// Toasts: short messages stacked in the window's bottom-right corner that leave
// by themselves. Any UI-thread code adds one with toast::show and removes one
// with toast::dismiss; the list is the contract, toast::Layer draws it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/motion.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/executor.h"
#include "app/kit/icon.h"

namespace toast {

enum class Kind : std::uint8_t { Success = 0, Info = 1, Error = 2 };

ui::Icon kind_icon(Kind kind);
unsigned accent_token(Kind kind);
std::chrono::milliseconds lifetime(Kind kind);

using SharedText = std::shared_ptr<std::string const>;

struct Toast {
    motion::Instant created {};
    SharedText text;
    std::optional<SharedText> detail_text;
    std::optional<SharedText> key;
    std::uint64_t id { 0 };
    Kind kind { Kind::Info };
    std::optional<ui::Icon> icon;

    static Toast create(Kind kind, std::string text);
    Toast detail(std::string text) &&;
    Toast with_key(std::string key) &&;
    Toast with_icon(ui::Icon icon) &&;
};

// The application-wide list, in the order of show calls.
class ToastList {
public:
    // Replaces every toast with the same key, stamps id and time, appends.
    std::uint64_t show(Toast toast, motion::Instant now);
    void dismiss(std::uint64_t id);

    std::vector<Toast> const& toasts() const { return m_toasts; }
    bool contains(std::uint64_t id) const;

private:
    std::vector<Toast> m_toasts;
    std::uint64_t m_next_id { 0 };
};

// One animated card of the layer.
struct Entry {
    Toast toast;
    std::chrono::nanoseconds lifetime {};
    motion::Spring y;
    motion::Spring height;
    motion::Spring scale;
    motion::Spring opacity;
    motion::Spring content;
    std::optional<motion::Instant> since;
    bool leaving { false };
    bool measured { false };

    bool counting() const { return !leaving && since.has_value(); }
    motion::Instant deadline() const { return *since + lifetime; }
};

// Measured content heights by toast id.
using Heights = std::map<std::uint64_t, float>;
// Stores a measurement; true when it is new or moved by more than half a pixel.
bool record_height(Heights& heights, std::uint64_t id, float height);

// What one card draws this frame.
struct Card {
    Toast toast;
    float x { 0 };      // from the stack's left edge
    float bottom { 0 }; // the card's bottom edge above the stack's bottom
    float width { 0 };
    float height { 0 };
    float opacity { 0 };
    float content_opacity { 0 };
    float progress { 0 };    // the countdown ring, 0..1
    float close_tint { 0 };  // the close icon's accent share
    bool measure { false };
    bool leaving { false };
};

// The stack's state machine, without drawing: reconcile with the list, pause and
// restart countdowns, schedule the one expiry, and spring the cards.
class LayerModel {
public:
    struct Frame {
        std::vector<Card> cards; // in drawing order, newest last
        float stack_height { 0 };
        bool wants_frame { false };
        // Set when the expiry deadline changed: the new deadline, or none to cancel.
        std::optional<std::optional<motion::Instant>> reschedule;
    };

    Frame update(ToastList const& list, motion::Instant now, bool reduce_motion);
    // The ids whose countdown ran out by `now` (clears the schedule).
    std::vector<std::uint64_t> expire(motion::Instant now);
    // True when the layer should render again for the new height.
    bool record_height(std::uint64_t id, float height) { return toast::record_height(*m_heights, id, height); }
    // Shared with the cards' measuring elements.
    std::shared_ptr<Heights> const& heights_handle() const { return m_heights; }
    // True when the value changed.
    bool set_hovered(bool hovered);

    bool hovered() const { return m_hovered; }
    std::vector<Entry> const& entries() const { return m_entries; }
    std::optional<motion::Instant> scheduled() const { return m_scheduled; }
    Heights const& heights() const { return *m_heights; }

private:
    float card_height(std::uint64_t id) const;
    float reference_height() const;

    std::vector<Entry> m_entries;
    std::optional<motion::Instant> m_scheduled;
    std::shared_ptr<Heights> m_heights { std::make_shared<Heights>() };
    bool m_hovered { false };
};

// The application-wide list: `show` adds (a toast with a key replaces those with
// the same key) and returns the new id; `dismiss` removes. Both refresh every window.
std::uint64_t show(gui::App& app, Toast toast);
void dismiss(gui::App& app, std::uint64_t id);

// The view drawing the list in the window's bottom-right corner.
class Layer {
public:
    gui::AnyElement render(gui::Window& window, gui::Context<Layer>& cx);
    // The stack's hover listener: pauses every countdown while the pointer is over it.
    void on_hover(bool hovered, gui::Context<Layer>& cx);
    // A close button's click.
    static void on_close_click(std::uint64_t id, gui::App& app) { dismiss(app, id); }
    // The expiry task's step once its deadline has passed.
    void expire_task(gui::Context<Layer>& cx);

    LayerModel const& model() const { return m_model; }

private:
    LayerModel m_model;
    gui::Task<void> m_expiry;
};

// The ring around the close button: a band of radius 15.5..18.5 around `center`,
// clockwise from the top through progress × 2π with round ends, as closed
// outlines of at most half a turn each (so each fills as a simple polygon);
// empty when there is nothing to draw.
struct RingPoint {
    float x, y;
};
std::vector<std::vector<RingPoint>> ring_outline(RingPoint center, float progress);

}
