#pragma once
// The UI kit's element builders in one include: widgets, icons, key hints,
// avatars, vector shapes, control states and the tree menu's close listener.

#include "app/kit/avatar.h"
#include "app/kit/control.h"
#include "app/kit/icon.h"
#include "app/kit/keys.h"
#include "app/kit/menu_close.h"
#include "app/kit/mesh.h"
#include "app/kit/orderings.h"
#include "app/kit/particles.h"
#include "app/kit/shapes.h"
#include "app/kit/widgets.h"
