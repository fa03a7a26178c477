// The folder picker: the desktop portal's file chooser over D-Bus (GIO), on a
// thread of its own; without a session bus or a portal, the in-window prompt.

#include "gui/folder_picker.h"

#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "gui/gio.h"

namespace gui {

namespace {

struct PortalAnswer {
    bool reached { false }; // false: no portal, use the fallback
    std::string why;        // when not reached
    std::optional<std::filesystem::path> path;
};

void on_response(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const*, GVariant* parameters, gpointer data)
{
    auto* answer = static_cast<std::pair<PortalAnswer*, GMainLoop*>*>(data);
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    if (code == 0 && results) {
        gchar const** uris = nullptr;
        if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
            if (gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr)) {
                answer->first->path = std::filesystem::path(file);
                g_free(file);
            }
        }
        g_free(uris);
    }
    if (results)
        g_variant_unref(results);
    g_main_loop_quit(answer->second);
}

// Blocks until the user answers the portal's dialog.
PortalAnswer ask_portal(std::string const& title)
{
    PortalAnswer answer;
    // Without a session bus address GIO would try to start one; there is no desktop then.
    char const* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        answer.why = "no session bus";
        return answer;
    }
    Gio const* io = gio();
    if (!io) {
        answer.why = "GIO is not installed";
        return answer;
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = io->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        answer.why = error ? error->message : "the session bus refused the connection";
        g_clear_error(&error);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return answer;
    }
    // The request path is known before the call, so the answer cannot be missed.
    std::string sender = io->unique_name(connection) + 1;
    for (auto& c : sender)
        if (c == '.')
            c = '_';
    std::string token = "tarvel" + std::to_string(g_random_int());
    std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::pair<PortalAnswer*, GMainLoop*> data { &answer, loop };
    guint subscription = io->signal_subscribe(connection, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response",
        request.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response, &data, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    GVariant* reply = io->call_sync(connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
        "OpenFile", g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
        answer.reached = true;
        g_variant_unref(reply);
        g_main_loop_run(loop);
    } else {
        answer.why = error ? error->message : "the portal did not answer";
        g_clear_error(&error);
    }
    io->signal_unsubscribe(connection, subscription);
    g_main_loop_unref(loop);
    io->object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

}

void prompt_for_folder(Window& window, std::string title, std::filesystem::path start, std::function<void(std::optional<std::filesystem::path>, Window&, App&)> fn)
{
    App& app = window.app();
    WindowId id = window.id();
    auto alive = app.alive_token();
    Platform* platform = &app.platform();
    std::thread([title, start, fn = std::move(fn), id, alive, platform, &app]() mutable {
        auto answer = ask_portal(title);
        if (alive.expired())
            return;
        platform->post([answer = std::move(answer), title, start, fn = std::move(fn), id, alive, &app]() mutable {
            if (alive.expired())
                return;
            auto* w = app.window(id);
            if (!w)
                return;
            if (!answer.reached) {
                base::log("folder", "no desktop portal for choosing a folder (" + answer.why + "); asking in the window");
                w->prompt_for_folder(title, start, std::move(fn));
                return;
            }
            app.begin_update();
            fn(answer.path, *w, app);
            app.end_update();
        });
    }).detach();
}

}
