#pragma once
// The modifier or lock key ("leftshift", "capslock") behind the
// ModifiersChangedEvent being delivered, for a terminal whose program asks to
// hear such keys. Set by the platform only while it delivers that event, on
// the UI thread; none at any other time.

#include <optional>

#include "gui/keymap.h"

namespace gui {

struct ModifierKey {
    Keystroke keystroke; // its modifiers are those held before the key
    bool released { false };
    bool is_held { false };
};

std::optional<ModifierKey> const& modifier_key_being_delivered();

// Sets the key for the lifetime of the scope.
class DeliveringModifierKey {
public:
    explicit DeliveringModifierKey(std::optional<ModifierKey> key);
    ~DeliveringModifierKey();
    DeliveringModifierKey(DeliveringModifierKey const&) = delete;
    DeliveringModifierKey& operator=(DeliveringModifierKey const&) = delete;
};

}
