/*
 * Reads and sets window manager properties over the toolkit's own X11 connection. The calls first
 * ask for that connection and give up quietly without one, then look up the atoms they need and
 * read a property or send a request. Reads wait for the server's reply, so each costs a round trip
 * or more, while writes are only queued until the flush that ends them. To follow changes,
 * watchRootProperties() selects the root window's property events and isActiveOrStateChange()
 * picks the relevant ones out of the native event stream.
 */
#include "platform/ui/x11.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace vb::ui::x11 {

namespace {
// Null before the application object exists and on platforms other than X11. Callers test the
// result on each use rather than keep the pointer.
xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x = app->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

// Takes the first screen the server lists, or 0 when it lists none.
xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : 0;
}

// With only-if-exists at 0 the server creates an unknown name, so XCB_ATOM_NONE means that the
// request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// The 32-bit items of a property (at most 64).
QList<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    QList<std::uint32_t> out;
    auto cookie = xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return out;
    // The value length is in bytes, so three atoms give 12 and n is 3. Properties of 8 or 16 bit
    // items leave the list empty.
    if (reply->format == 32) {
        const int n = xcb_get_property_value_length(reply) / 4;
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < n; ++i) out.append(values[i]);
    }
    std::free(reply);
    return out;
}
}  // namespace

bool available() { return connection() != nullptr; }

void setOnAllDesktops(QWidget* window, bool on) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the first show.
    const xcb_window_t w = xcb_window_t(window->winId());
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    const std::uint32_t all = on ? 0xFFFFFFFFu : 0u;
    // Before mapping the property says it; once mapped the window manager
    // is asked through the root window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    if (window->isVisible()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = desktop;
        message.data.data32[0] = all;
        message.data.data32[1] = 2;  // a pager-like request: always honoured
        xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(c);
}

std::optional<std::uint32_t> activeWindow() {
    xcb_connection_t* c = connection();
    if (!c) return std::nullopt;
    const auto values = cardinals(c, rootWindow(c), atom(c, "_NET_ACTIVE_WINDOW"));
    // An unset property and a stored 0 both mean that no window is active.
    if (values.isEmpty() || values.first() == 0) return std::nullopt;
    return values.first();
}

bool isFullScreen(std::uint32_t window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    const xcb_atom_t full = atom(c, "_NET_WM_STATE_FULLSCREEN");
    return cardinals(c, window, atom(c, "_NET_WM_STATE")).contains(full);
}

std::uint32_t windowPid(std::uint32_t window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return 0;
    const auto values = cardinals(c, window, atom(c, "_NET_WM_PID"));
    return values.isEmpty() ? 0 : values.first();
}

void watchRootProperties() {
    xcb_connection_t* c = connection();
    if (!c) return;
    const xcb_window_t root = rootWindow(c);
    // Keep what the toolkit already listens to on the root window.
    auto cookie = xcb_get_window_attributes(c, root);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (reply) {
        // Setting an event mask replaces this client's earlier one on that window, so leaving out
        // the old bits would cut the toolkit off from root events it had selected.
        mask |= reply->your_event_mask;
        std::free(reply);
    }
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool isActiveOrStateChange(const void* event) {
    xcb_connection_t* c = connection();
    if (!c || !event) return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(event);
    // Atoms stay the same while the server runs, so one lookup serves all later events.
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    return notify->atom == active || notify->atom == state;
}

}  // namespace vb::ui::x11
