#pragma once
// Edge fades: strips laid over a scrolling list so it fades out at its top and
// bottom edges instead of being cut hard.

#include <span>

#include "gui/div.h"

namespace edge {

enum class Edge : bool { Bottom = false, Top = true };

// One row of a band table: strength, next share, share.
struct Band {
    float strength;
    float next_share;
    float share;
};
extern Band const BANDS[6];
// The fade curve: alpha factors at the eleven segment boundaries.
extern float const CURVE[11];

// An overlay with a strip at each edge whose length is above 0 (at most 24 px high).
gui::Div fades(gui::Hsla color, float top, float bottom);
gui::Div fade(gui::Hsla color, Edge edge, float height);
gui::Div fade_layer(Edge edge, std::span<Band const> bands);
// One gradient segment, alpha × c_i to alpha × c_i+1, at `angle` degrees in Oklab.
gui::Div fade_element(gui::Hsla color, float angle, float from, float to);
// One band anchored at the edge, share × 100 % of the strip high, softening what lies beneath.
gui::Div fade_band(Band const& band, Edge edge);

}
