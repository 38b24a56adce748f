/*
 * Builds the frame's handles around one shared ball_flags_t and hands each part only the parts
 * declared before it. It then registers one frame event handler that offers each event to the
 * frame events, the hotkeys and the tray, in that order, and stops at the first that claims it.
 */
#include "client/ui/frame_handles.hpp"

#include <utility>

namespace tovik::ui {

frame_handles_t::frame_handles_t(main_frame_t& frame, frame_handles_callables_t callables)
    : frame_(frame),
      player_(frame, flags_, callables.sleep),
      ball_(frame, flags_, std::move(callables.deliver)),
      watcher_(frame, flags_, ball_, player_, callables.log),
      events_(frame, flags_, player_, callables.log),
      tray_(frame, flags_, player_, std::move(callables.quit_client), callables.log),
      hotkeys_(
          frame, flags_, player_, ball_, std::move(callables.boss_key_hides),
          [this] { tray_.toggle_ball(); }, callables.log) {
    frame_.add_event_handler([this](const window::event_t& event) { return handle(event); });
    // The icon leaves first when the client quits.
    frame_.add_quit_handler([this] { tray_.remove_icon(); });
}

bool frame_handles_t::handle(const window::event_t& event) {
    return events_.handle(event) || hotkeys_.handle(event) || tray_.handle(event);
}

void frame_handles_t::start() {
    tray_.add_icon();
}

void frame_handles_t::unregister_boss_hotkey() {
    // Posted, so the unregistering runs on the window thread whichever thread calls this.
    frame_.windows().post_task([this] { hotkeys_.unregister_boss_hotkey(); });
}

outside_commands_t frame_handles_t::commands() {
    return {{"varnel_window",
             [this](const std::string& params) { return player_.varnel_window(params); }}};
}

}  // namespace tovik::ui
