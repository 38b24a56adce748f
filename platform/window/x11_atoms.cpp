/*
 * Interns, once per display, every atom the X11 window system works with, and keeps each in a
 * member of the same name. The names of the system tray and compositing manager selections carry
 * the default screen's number, so they refer to that screen only. Each XInternAtom call is a round
 * trip to the server.
 */
#include "platform/window/x11_atoms.hpp"

#include <string>

namespace window {

x11_atoms_t::x11_atoms_t(Display* display) {
    const std::string screen = std::to_string(DefaultScreen(display));
    const auto intern = [display](const std::string& name) {
        // False creates any atom that does not exist yet, so no member is left None.
        return XInternAtom(display, name.c_str(), False);
    };
    posted_message = intern(posted_message_atom);
    utf8_string = intern("UTF8_STRING");
    wm_protocols = intern("WM_PROTOCOLS");
    wm_delete_window = intern("WM_DELETE_WINDOW");
    wm_take_focus = intern("WM_TAKE_FOCUS");
    wm_state = intern("WM_STATE");
    wm_client_leader = intern("WM_CLIENT_LEADER");
    wm_change_state = intern("WM_CHANGE_STATE");
    motif_wm_hints = intern("_MOTIF_WM_HINTS");
    net_wm_name = intern("_NET_WM_NAME");
    net_wm_icon = intern("_NET_WM_ICON");
    net_wm_pid = intern("_NET_WM_PID");
    net_wm_user_time = intern("_NET_WM_USER_TIME");
    net_wm_state = intern("_NET_WM_STATE");
    net_wm_state_above = intern("_NET_WM_STATE_ABOVE");
    net_wm_state_below = intern("_NET_WM_STATE_BELOW");
    net_wm_state_hidden = intern("_NET_WM_STATE_HIDDEN");
    net_wm_state_fullscreen = intern("_NET_WM_STATE_FULLSCREEN");
    net_wm_state_skip_taskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
    net_wm_state_skip_pager = intern("_NET_WM_STATE_SKIP_PAGER");
    net_wm_state_maximized_vert = intern("_NET_WM_STATE_MAXIMIZED_VERT");
    net_wm_state_maximized_horz = intern("_NET_WM_STATE_MAXIMIZED_HORZ");
    net_wm_window_type = intern("_NET_WM_WINDOW_TYPE");
    net_wm_window_type_normal = intern("_NET_WM_WINDOW_TYPE_NORMAL");
    net_wm_window_type_utility = intern("_NET_WM_WINDOW_TYPE_UTILITY");
    net_wm_window_type_dialog = intern("_NET_WM_WINDOW_TYPE_DIALOG");
    net_wm_window_type_popup_menu = intern("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    net_wm_moveresize = intern("_NET_WM_MOVERESIZE");
    net_active_window = intern("_NET_ACTIVE_WINDOW");
    net_client_list = intern("_NET_CLIENT_LIST");
    net_client_list_stacking = intern("_NET_CLIENT_LIST_STACKING");
    net_workarea = intern("_NET_WORKAREA");
    net_frame_extents = intern("_NET_FRAME_EXTENTS");
    net_supporting_wm_check = intern("_NET_SUPPORTING_WM_CHECK");
    // Owned by the system tray of the screen: _NET_SYSTEM_TRAY_S0 for screen 0.
    net_system_tray_s = intern("_NET_SYSTEM_TRAY_S" + screen);
    net_system_tray_opcode = intern("_NET_SYSTEM_TRAY_OPCODE");
    net_system_tray_visual = intern("_NET_SYSTEM_TRAY_VISUAL");
    xembed_info = intern("_XEMBED_INFO");
    // Client message sent on the root when a selection, such as the tray's, gets a new owner.
    manager = intern("MANAGER");
    // Owned by the compositing manager running on the screen.
    net_wm_cm_s = intern("_NET_WM_CM_S" + screen);
}

}  // namespace window
