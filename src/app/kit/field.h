#pragma once
// The one-line text field used by every inline rename and preference text row.
// Its editing core is the framework's, which the window's folder prompt shares.

#include "gui/field_core.h"

namespace workspace::field {

using FieldEvent = gui::FieldEvent;
using Utf16Range = gui::Utf16Range;
using FieldCore = gui::FieldCore;

}
