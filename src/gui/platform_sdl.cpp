#include "gui/platform.h"

namespace gui {

base::Result<std::unique_ptr<Platform>> Platform::sdl()
{
    return base::err("the SDL platform is not built yet");
}

}
