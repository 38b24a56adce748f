#pragma once
// The X atoms of the window-manager conventions and of our own posted messages.
#include <X11/Xlib.h>

namespace window {

// The client-message type of a posted message: data.l[0] message, l[1] wparam, l[2] lparam,
// each a 32-bit value. Other programs post to our windows with it.
inline constexpr const char* posted_message_atom = "_SKIVORA_POSTED_MESSAGE";

struct x11_atoms_t {
    explicit x11_atoms_t(Display* display);
    x11_atoms_t() = default;

    Atom posted_message = 0;
    Atom utf8_string = 0;
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Atom wm_take_focus = 0;
    Atom wm_state = 0;
    Atom wm_client_leader = 0;
    Atom wm_change_state = 0;
    Atom motif_wm_hints = 0;
    Atom net_wm_name = 0;
    Atom net_wm_icon = 0;
    Atom net_wm_pid = 0;
    Atom net_wm_user_time = 0;
    Atom net_wm_state = 0;
    Atom net_wm_state_above = 0;
    Atom net_wm_state_below = 0;
    Atom net_wm_state_hidden = 0;
    Atom net_wm_state_fullscreen = 0;
    Atom net_wm_state_skip_taskbar = 0;
    Atom net_wm_state_skip_pager = 0;
    Atom net_wm_state_maximized_vert = 0;
    Atom net_wm_state_maximized_horz = 0;
    Atom net_wm_window_type = 0;
    Atom net_wm_window_type_normal = 0;
    Atom net_wm_window_type_utility = 0;
    Atom net_wm_window_type_dialog = 0;
    Atom net_wm_window_type_popup_menu = 0;
    Atom net_wm_moveresize = 0;
    Atom net_active_window = 0;
    Atom net_client_list = 0;
    Atom net_client_list_stacking = 0;
    Atom net_workarea = 0;
    Atom net_frame_extents = 0;
    Atom net_supporting_wm_check = 0;
    Atom net_system_tray_s = 0;
    Atom net_system_tray_opcode = 0;
    Atom net_system_tray_visual = 0;
    Atom xembed_info = 0;
    Atom manager = 0;
    Atom net_wm_cm_s = 0;
};

}  // namespace window
