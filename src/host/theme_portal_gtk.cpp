// The desktop colour scheme, read from the portal's Settings interface on the session
// bus. Everything is asynchronous, so a missing portal never delays start-up.
#include "host/host_gtk.h"

#include <cstring>

namespace selvarine::host {

namespace {

constexpr const char PORTAL_NAME[] = "org.freedesktop.portal.Desktop";
constexpr const char PORTAL_PATH[] = "/org/freedesktop/portal/desktop";
constexpr const char SETTINGS_INTERFACE[] = "org.freedesktop.portal.Settings";
constexpr const char APPEARANCE[] = "org.freedesktop.appearance";
constexpr const char COLOR_SCHEME[] = "color-scheme";
constexpr int READ_TIMEOUT_MS = 2000;

// The value may arrive wrapped in one or two variants; 1 means dark.
Theme theme_from_value(GVariant* value)
{
    // Takes an extra reference first so the loop can unref every level the same way, including the
    // value the caller still owns.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    // Anything that is not a uint32 after unwrapping, such as a string or a nested struct, counts
    // as light.
    bool dark = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(inner) == 1;
    g_variant_unref(inner);
    return dark ? Theme::Dark : Theme::Light;
}

void apply_theme(Theme theme)
{
    // Without a default GtkSettings, for example before GTK has a display, nothing is applied.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
}

} // namespace

void Host::start_theme_watch()
{
    // The host pointer is passed as callback data to this and the nested callbacks, so the Host
    // has to stay alive until they run.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
        auto& host = *static_cast<Host*>(data);
        GErrorPtr error;
        GDBusConnection* bus = g_bus_get_finish(result, error.out());
        if (!bus)
            return; // no session bus: the window keeps GTK's default theme
        // The connection is kept in the host so the bus and the signal subscription stay alive for
        // as long as the host holds them.
        host.m_session_bus = GObjectPtr<GDBusConnection>::adopt(bus);
        // Subscribing before the Read call lets a change that arrives during the read be seen
        // first; the Read callback then defers to it.
        host.m_theme_subscription = g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_INTERFACE,
            "SettingChanged", PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer subscriber) {
                // Signals with any other signature are dropped before g_variant_get, which would
                // otherwise reject the mismatched format.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
                    return;
                const gchar* name_space = nullptr;
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                // The &s formats borrow strings from parameters, while v hands out a new reference
                // that is released below.
                g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
                if (std::strcmp(name_space, APPEARANCE) == 0 && std::strcmp(key, COLOR_SCHEME) == 0)
                    static_cast<Host*>(subscriber)->theme_changed(theme_from_value(value));
                g_variant_unref(value);
            },
            &host, nullptr);
        // NO_AUTO_START means a portal that is not already running is not started for this call.
        // After 2000 ms the call fails, and the callback then leaves the theme untouched.
        g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
            g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            READ_TIMEOUT_MS, nullptr,
            [](GObject* source, GAsyncResult* reply_result, gpointer reader) {
                GErrorPtr call_error;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply_result, call_error.out());
                if (!reply)
                    return;
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                auto& self = *static_cast<Host*>(reader);
                // A change signal that arrived first is newer: keep it.
                if (!self.m_desktop_theme) {
                    self.m_desktop_theme = theme_from_value(value);
                    apply_theme(*self.m_desktop_theme);
                }
                g_variant_unref(value);
                g_variant_unref(reply);
            },
            &host);
    }, this);
}

// Records the desktop theme, which also stops a later Read reply from overwriting it, pushes it to
// GTK, and then lets each window's hooks react.
void Host::theme_changed(Theme theme)
{
    m_desktop_theme = theme;
    apply_theme(theme);
    for (const auto& window : m_window_store) {
        // A fresh event is built for each window because hooks receive a mutable reference and may
        // change it.
        WindowEvent changed = window_event::ThemeChanged { theme };
        window->run_hooks(changed);
    }
}

} // namespace selvarine::host
