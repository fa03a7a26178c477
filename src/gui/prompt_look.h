#pragma once
// The colours and words of the prompts a window draws itself (a message with
// buttons, the folder path prompt). The framework knows no appearance and no
// language: a program that has them sets `PromptLookSource` as a global, and each
// prompt asks it as it is drawn (the words as it opens).

#include <functional>
#include <string>

#include "gui/color.h"

namespace gui {

struct PromptLook {
    Hsla scrim { rgb(0x000000, 0.45f) };
    Hsla panel { rgb(0x262420) };
    Hsla border { rgb(0xf8f5f1, 0.12f) };
    Hsla text { rgb(0xf8f5f1) };
    Hsla detail { rgb(0xf8f5f1, 0.7f) };
    Hsla field { rgb(0x1e1d1a) };
    Hsla field_border { rgb(0xf8f5f1, 0.2f) };
    Hsla selection { rgb(0x4a6fa5) };
    Hsla button { rgb(0x3a342c) };
    Hsla button_hover { rgb(0x4a443c) };
};

// The folder prompt's own texts; `not_a_folder` holds "{}" where the path goes.
struct PromptWords {
    std::string open { "Open" };
    std::string cancel { "Cancel" };
    std::string not_a_folder { "{} is not a folder" };
};

struct PromptLookSource {
    std::function<PromptLook()> look;
    std::function<PromptWords()> words;
};

}
