#pragma once
// The triangle mesh the games, the meadow and the git graph draw with: the
// framework's checked, immutable mesh under the name the views use.

#include "gui/scene.h"

using MeshData = gui::MeshData;
