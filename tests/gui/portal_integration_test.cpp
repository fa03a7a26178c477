// The folder picker against a stand-in desktop portal on a private D-Bus session
// bus (a real dbus-daemon): the chooser's answer reaches the caller on the UI thread.

#include <gio/gio.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "gui/gui.h"

using namespace gui;

namespace {

// Plays the desktop's file chooser on a private session bus and checks that prompt_for_folder
// returns its answer. A service thread with its own GLib loop owns the portal's bus name and
// answers OpenFile in on_call, first with a request handle and then with a Response signal. The
// test's thread waits for the service to be ready, opens the prompt and pumps the app until the
// callback has run. The bus address travels through the environment, which is set before the app
// starts and restored at the end.
char const* const kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Shared by the two threads: the test fills in answer_uri before the service starts, and on_call
// records what it was asked. The title is stored before the atomic asked_for_folder and read after
// it, which makes the plain string visible to the test.
struct FakePortal {
    std::string answer_uri;
    std::atomic<bool> asked_for_folder { false };
    std::string title;
    GMainLoop* loop { nullptr };
    GDBusConnection* connection { nullptr };
};

void on_call(GDBusConnection* connection, gchar const* sender, gchar const*, gchar const*, gchar const*, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* portal = static_cast<FakePortal*>(data);
    gchar const* parent = nullptr;
    gchar const* title = nullptr;
    GVariant* options = nullptr;
    // "&s" borrows the strings from parameters, while "@a{sv}" hands over a reference, which is
    // released below.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    portal->title = title;
    gboolean directory = FALSE;
    g_variant_lookup(options, "directory", "b", &directory);
    portal->asked_for_folder = directory;
    gchar const* token = "t";
    // The token is borrowed from options, so the path has to be built before options is released.
    // Without a token the default "t" stays.
    g_variant_lookup(options, "handle_token", "&s", &token);
    // A portal derives the request path from the caller's bus name, without the colon and with
    // dots as underscores: ":1.42" becomes "1_42". The caller can thus know the path in advance
    // and listen on it before it calls.
    std::string name = sender + 1;
    for (auto& c : name)
        if (c == '.')
            c = '_';
    std::string path = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
    g_variant_unref(options);
    // The handle goes back before the signal, in the order a caller sees from a real portal.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    char const* uris[] = { portal->answer_uri.c_str(), nullptr };
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
    // Response code 0 means success. The signal is addressed to the caller alone, and building its
    // value uses up the results builder.
    g_dbus_connection_emit_signal(connection, sender, path.c_str(), "org.freedesktop.portal.Request", "Response", g_variant_new("(ua{sv})", 0u, &results), nullptr);
}

}

TEST(Portal, FolderPickerTakesTheDesktopChoosersAnswer)
{
    base::SpawnOptions options;
    // With --fork the daemon goes to the background and the command returns, leaving the address
    // on the first line and the process id on the second.
    options.argv = { "dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1" };
    options.timeout = std::chrono::seconds(10);
    auto daemon = base::run(options);
    if (!daemon || !daemon->success())
        GTEST_SKIP() << "no dbus-daemon";
    std::string out = daemon->out;
    auto nl = out.find('\n');
    std::string address = out.substr(0, nl);
    int pid = std::atoi(out.substr(nl + 1).c_str());
    // Copied, since setenv may invalidate the pointer getenv returned.
    std::optional<std::string> old_bus;
    if (char const* b = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        old_bus = b;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    auto dir = std::filesystem::temp_directory_path() / "tarvel-portal-choice";
    std::filesystem::create_directories(dir);
    FakePortal portal;
    gchar* uri = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
    portal.answer_uri = uri;
    g_free(uri);

    std::atomic<bool> ready { false };
    std::thread service([&] {
        GMainContext* context = g_main_context_new();
        // GDBus delivers method calls to the context that is the thread's default at registration,
        // so this has to come first for on_call to run on this thread.
        g_main_context_push_thread_default(context);
        portal.loop = g_main_loop_new(context, FALSE);
        GError* error = nullptr;
        portal.connection = g_dbus_connection_new_for_address_sync(address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr, nullptr, &error);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static GDBusInterfaceVTable const vtable { on_call, nullptr, nullptr, { nullptr } };
        g_dbus_connection_register_object(portal.connection, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, &portal, nullptr, nullptr);
        // The name is requested only after the object is registered, so a caller who finds the
        // name also finds the object.
        GVariant* owned = g_dbus_connection_call_sync(portal.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (owned)
            g_variant_unref(owned);
        ready = true;
        g_main_loop_run(portal.loop);
        g_dbus_node_info_unref(info);
        g_object_unref(portal.connection);
        g_main_loop_unref(portal.loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    {
        // The inner scope ends the app before the service and its bus are taken down.
        TestApp t;
        struct Blank {
            AnyElement render(Window&, Context<Blank>&) { return div().size_full(); }
        };
        auto w = t.open_window<Blank>({ 200, 200 }, [](Context<Blank>&) { return Blank {}; });
        // The outer optional tells whether the callback has run, the inner one holds the folder,
        // if any.
        std::optional<std::optional<std::filesystem::path>> chosen;
        prompt_for_folder(w.window(), "Open Project", "/tmp", [&](std::optional<std::filesystem::path> p, Window&, App&) { chosen = p; });
        // Up to 300 rounds of 10 ms, about three seconds: the sleep lets the answer cross the bus,
        // and the pump delivers it on this thread.
        for (int i = 0; i < 300 && !chosen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t.run_until_idle();
        }
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, dir);
        EXPECT_TRUE(portal.asked_for_folder);
        EXPECT_EQ(portal.title, "Open Project");
        EXPECT_FALSE(w.window().has_prompt());
    }

    // Ends the service's loop; the thread then releases its own GLib objects, and it is joined
    // before the daemon is stopped.
    g_main_loop_quit(portal.loop);
    service.join();
    kill(pid, SIGTERM);
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove_all(dir);
}
