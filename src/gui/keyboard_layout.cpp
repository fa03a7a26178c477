/*
 * Asks the keyboard layout which character a key gives with Shift, without any text being typed.
 * shifted_char drops keys that have no character, then asks the X server when the window runs on
 * X11, and otherwise searches a keymap compiled by xkbcommon. Both ways end in printable, so 0
 * stands for "no answer" throughout.
 */
#include "gui/keyboard_layout.h"

#include <memory>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

namespace gui {

namespace {

// SDL's key codes are Unicode code points; X names Latin-1 by the code point
// and the rest as 0x01000000 + the code point.
KeySym keysym_of(int32_t key) { return key < 0x100 ? KeySym(key) : KeySym(0x01000000 | uint32_t(key)); }

char32_t printable(uint32_t c) { return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) ? char32_t(c) : 0; }

char32_t shifted_on_x11(Display* display, int32_t key)
{
    KeyCode code = XKeysymToKeycode(display, keysym_of(key));
    if (!code)
        return 0;
    XkbStateRec state {};
    // Falls back to the first group when the server does not report its state.
    unsigned group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym shifted = XkbKeycodeToKeysym(display, code, int(group), 1);
    if (shifted == NoSymbol)
        shifted = XkbKeycodeToKeysym(display, code, 0, 1);
    return shifted == NoSymbol ? 0 : printable(xkb_keysym_to_utf32(xkb_keysym_t(shifted)));
}

// Without X (Wayland), the layout the environment names, as the compositor
// commonly takes it: XKB_DEFAULT_LAYOUT and the rest, else "us".
struct NamedLayout {
    // Declared before the keymap, whose initialiser uses it.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context { xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref };
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap {
        context ? xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr, xkb_keymap_unref
    };
};

char32_t shifted_in_named_layout(int32_t key)
{
    // Compiled on the first call and kept, so later calls only pay for the search.
    static NamedLayout layout;
    if (!layout.keymap)
        return 0;
    xkb_keymap* map = layout.keymap.get();
    for (xkb_keycode_t code = xkb_keymap_min_keycode(map); code <= xkb_keymap_max_keycode(map); ++code) {
        xkb_keysym_t const* syms = nullptr;
        // Finds the key by its unshifted character: for "1" it stops at the key whose level 0
        // gives 0x31, then reads level 1 of that key.
        if (xkb_keymap_key_get_syms_by_level(map, code, 0, 0, &syms) != 1 || xkb_keysym_to_utf32(syms[0]) != uint32_t(key))
            continue;
        if (xkb_keymap_key_get_syms_by_level(map, code, 0, 1, &syms) != 1)
            return 0;
        return printable(xkb_keysym_to_utf32(syms[0]));
    }
    return 0;
}

}

char32_t shifted_char(SDL_Window* window, int32_t key)
{
    if (key < 0x20 || key >= 0x110000 || (key & SDLK_SCANCODE_MASK))
        return 0;
    SDL_SysWMinfo info;
    // SDL wants the version filled in before it fills the rest.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return shifted_on_x11(info.info.x11.display, key);
    return shifted_in_named_layout(key);
}

}
