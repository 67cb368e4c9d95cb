#include "platform/workspace/window_activation.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vb::workspace::detail {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply =
        owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window list a property of the root holds, in its order; empty when the
// property is missing.
std::vector<xcb_window_t> windowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property) {
    std::vector<xcb_window_t> out;
    if (property == XCB_ATOM_NONE) return out;
    auto reply =
        owned(xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32) return out;
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    out.assign(values, values + n);
    return out;
}

// The root's children, bottom first.
std::vector<xcb_window_t> topLevels(xcb_connection_t* c, xcb_window_t root) {
    std::vector<xcb_window_t> out;
    auto reply = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!reply) return out;
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    out.assign(children, children + xcb_query_tree_children_length(reply.get()));
    return out;
}

// The windows of `candidates` whose _NET_WM_PID is `pid` (and, with
// `shownOnly`, that are shown), in the candidates' order. The requests go out
// together before the first answer is read.
std::vector<xcb_window_t> windowsOf(xcb_connection_t* c, const std::vector<xcb_window_t>& candidates, pid_t pid,
                                    xcb_atom_t pidAtom, bool shownOnly) {
    std::vector<xcb_get_property_cookie_t> pids;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t w : candidates) {
        pids.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        if (shownOnly) attributes.push_back(xcb_get_window_attributes(c, w));
    }
    std::vector<xcb_window_t> out;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto reply = owned(xcb_get_property_reply(c, pids[i], nullptr));
        bool match = reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
                     *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == std::uint32_t(pid);
        if (shownOnly) {
            auto state = owned(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
            match = match && state && state->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        if (match) out.push_back(candidates[i]);
    }
    return out;
}

}  // namespace

bool activateWindowsOfProcess(pid_t pid, QString* why) {
    auto fail = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return false;
    };
    if (pid <= 0) return fail("no process");
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                            &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return fail("no X display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("no X screen");
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    if (pidAtom == XCB_ATOM_NONE) return fail("no window names its process");

    // A window manager lists its clients (bottom first where it lists them
    // stacked) and decides about focus and stacking itself.
    std::vector<xcb_window_t> clients = windowList(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"));
    if (clients.empty()) clients = windowList(c, root, atom(c, "_NET_CLIENT_LIST"));
    if (!clients.empty()) {
        const std::vector<xcb_window_t> own = windowsOf(c, clients, pid, pidAtom, false);
        if (own.empty()) return fail("the process has no window");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = own.back();
        message.type = atom(c, "_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;  // as a pager asks: not held back as focus stealing
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    } else {
        const std::vector<xcb_window_t> own = windowsOf(c, topLevels(c, root), pid, pidAtom, true);
        if (own.empty()) return fail("the process has no shown window");
        // Raised bottom first, so that they keep their order among themselves.
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        for (xcb_window_t w : own) xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, own.back(), XCB_CURRENT_TIME);
    }
    // A round trip, so that the server has done it before the connection goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

}  // namespace vb::workspace::detail
