#pragma once
// What meadow tests and benchmarks stand on: a feed entity as the meadow reads
// it, and a root view that fills the window with one meadow.

#include <memory>

#include "app/feed/feed.h"
#include "app/kit/fonts.h"
#include "app/meadow/meadow.h"
#include "gui/div.h"

namespace meadow_support {

struct FeedHolder {
    std::shared_ptr<feed::Feed> feed;
    feed::Feed const& model() const { return *feed; }
};

struct Stage {
    gui::Entity<meadow::Meadow> meadow;
    gui::AnyElement render(gui::Window&, gui::Context<Stage>&)
    {
        gui::Div root = gui::div();
        root.size_full().font_family(theme::ui_font().family).font_fallbacks(theme::font_fallbacks()).text_size(theme::ui_font_size()).child(meadow);
        return root;
    }
};

}
