#pragma once
// The UI kit's element builders in one include: widgets, icons, key hints,
// avatars, vector shapes, control states and the tree menu's close listener.

#include "app/ui/avatar.h"
#include "app/ui/control.h"
#include "app/ui/icon.h"
#include "app/ui/keys.h"
#include "app/ui/menu_close.h"
#include "app/ui/mesh.h"
#include "app/ui/orderings.h"
#include "app/ui/particles.h"
#include "app/ui/shapes.h"
#include "app/ui/widgets.h"
