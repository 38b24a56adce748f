#pragma once
// The hover ball: the off-screen page "hoverball" that lies over the player's monitor while the
// player is in front. The pages open it; the client shows, hides and places it and tells the
// page when it appears or goes. Window thread.
#include "client/api/page_delivery.hpp"
#include "client/ui/ball_flags.hpp"
#include "client/ui/main_frame.hpp"

namespace tovik::ui {

inline constexpr const char* hover_ball_page = "hoverball";

class hover_ball_t {
public:
    hover_ball_t(main_frame_t& frame, ball_flags_t& flags, page_deliver_fn_t deliver);

    // 0 until the pages have opened it.
    window::handle_t window() const;
    // Shows or hides the ball; its page hears of each change with a "ballshow" event.
    void set_visible(bool show);
    // Covers area, above every other window.
    void place(const window::rect_t& area);

private:
    main_frame_t& frame_;
    ball_flags_t& flags_;
    page_deliver_fn_t deliver_;
};

}  // namespace tovik::ui
