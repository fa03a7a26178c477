#include "gui/modifier_key.h"

namespace gui {

namespace {
std::optional<ModifierKey>& current()
{
    static std::optional<ModifierKey> key;
    return key;
}
}

std::optional<ModifierKey> const& modifier_key_being_delivered() { return current(); }

DeliveringModifierKey::DeliveringModifierKey(std::optional<ModifierKey> key) { current() = std::move(key); }

DeliveringModifierKey::~DeliveringModifierKey() { current().reset(); }

}
