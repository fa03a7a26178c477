#pragma once
// A system library opened when first needed rather than linked, so starting the program
// neither loads nor relocates it.

#include <dlfcn.h>

namespace base {

// Points `out` at the library's function `name`; false when it has none.
template<typename F>
bool bind_symbol(void* library, char const* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

}
