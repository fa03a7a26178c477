/*
 * Reads one horizontal measure from a rectangle; x 10 and width 30 give right edge 40.
 */
#include "app/kit/measure.h"

namespace workspace::measure {

float edge_of(gui::Bounds bounds, Edge edge)
{
    switch (edge) {
    case Edge::Left:
        return bounds.origin.x;
    case Edge::Width:
        return bounds.size.width;
    case Edge::Right:
        return bounds.origin.x + bounds.size.width;
    }
    return 0;
}

}
