#pragma once
// GIO, opened the first time D-Bus or the trash is needed: linked, it and the libraries it
// brings (GObject, GModule, libmount, SELinux) would be loaded, relocated and would register
// their types at every start, before the first frame. GLib itself stays linked.

#include <gio/gio.h>

namespace gui {

struct Gio {
    decltype(&g_bus_get_sync) bus_get_sync;
    decltype(&g_dbus_connection_call_sync) call_sync;
    decltype(&g_dbus_connection_get_unique_name) unique_name;
    decltype(&g_dbus_connection_signal_subscribe) signal_subscribe;
    decltype(&g_dbus_connection_signal_unsubscribe) signal_unsubscribe;
    decltype(&g_file_new_for_path) file_new_for_path;
    decltype(&g_file_trash) file_trash;
    decltype(&g_object_unref) object_unref;
};

// GIO once opened; nothing when libgio-2.0.so.0 is missing or lacks one of the functions.
Gio const* gio();

}
