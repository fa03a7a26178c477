#pragma once
// Everything a view needs, in one include.

#include "gui/action.h"
#include "gui/animation.h"
#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/executor.h"
#include "gui/image.h"
#include "gui/keymap.h"
#include "gui/list.h"
#include "gui/menu.h"
#include "gui/overlay.h"
#include "gui/style.h"
#include "gui/test_app.h"
#include "gui/text_element.h"
#include "gui/window.h"
