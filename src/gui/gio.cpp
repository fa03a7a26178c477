#include "gui/gio.h"

#include "base/library.h"

namespace gui {

Gio const* gio()
{
    return base::open_library<Gio>("libgio-2.0.so.0", [](void* lib, Gio& f) {
        // GObject is found through GIO's own dependencies.
        bool ok = base::bind_symbol(lib, "g_bus_get_sync", f.bus_get_sync) && base::bind_symbol(lib, "g_dbus_connection_call_sync", f.call_sync)
            && base::bind_symbol(lib, "g_dbus_connection_get_unique_name", f.unique_name)
            && base::bind_symbol(lib, "g_dbus_connection_signal_subscribe", f.signal_subscribe)
            && base::bind_symbol(lib, "g_dbus_connection_signal_unsubscribe", f.signal_unsubscribe)
            && base::bind_symbol(lib, "g_file_new_for_path", f.file_new_for_path) && base::bind_symbol(lib, "g_file_trash", f.file_trash)
            && base::bind_symbol(lib, "g_object_unref", f.object_unref);
        return ok;
    });
}

}
