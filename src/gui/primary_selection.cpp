/*
 * Reads and writes the primary selection through SDL while its video runs, and otherwise through
 * one process-wide string that stays empty until the first write.
 */
#include "gui/primary_selection.h"

#include <SDL.h>

namespace gui {

namespace {

// Without SDL's video there is no display to share the selection with.
std::optional<std::string>& local_selection()
{
    static std::optional<std::string> text;
    return text;
}

}

std::optional<std::string> read_primary_selection()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return local_selection();
    if (!SDL_HasPrimarySelectionText())
        return std::nullopt;
    char* text = SDL_GetPrimarySelectionText();
    if (!text)
        return std::nullopt;
    // SDL allocated this text, so it is copied before SDL_free releases it.
    std::string out(text);
    SDL_free(text);
    return out;
}

void write_primary_selection(std::string const& text)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        local_selection() = text;
    else
        SDL_SetPrimarySelectionText(text.c_str());
}

}
