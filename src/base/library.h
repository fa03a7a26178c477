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

// The library `soname`, opened once, with the table of its functions that `bind(library,
// table)` fills in; nothing when it is missing or `bind` finds one lacking.
template<typename Table, typename Bind>
Table const* open_library(char const* soname, Bind bind)
{
    static Table const* loaded = [&]() -> Table const* {
        void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Table table {};
        return bind(library, table) ? &table : nullptr;
    }();
    return loaded;
}

}
