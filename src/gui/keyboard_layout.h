#pragma once
// What the keyboard layout in use says about a key, beyond what SDL 2 reports.
// Kept apart so that Xlib's macros stay out of the rest of the platform.

#include <cstdint>

struct SDL_Window;

namespace gui {

// The character the key of SDL key code `key` (the unshifted character) gives
// with Shift in the current layout and group; 0 when the layout gives none or
// the key has no printable shifted level. Text input cannot tell it: no text
// is typed while Control or Alt is held.
char32_t shifted_char(SDL_Window* window, int32_t key);

}
