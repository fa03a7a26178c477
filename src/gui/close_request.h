#pragma once
// What the desktop's close of a window does (its title bar's button, a close key
// the desktop owns): a program that asks first sets `CloseRequest` as a global,
// and the window closes only when its answer says so. Without one it closes.

#include <functional>

namespace gui {

class App;
class Window;

struct CloseRequest {
    // True when the window closes now; false when the program takes it from here.
    std::function<bool(Window&, App&)> answer;
};

}
