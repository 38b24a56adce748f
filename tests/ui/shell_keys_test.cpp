// The frame's hotkeys and tray icon on the headless backend, with a stand-in player window.
#include <gtest/gtest.h>

#include "client/ui/hotkeys.hpp"
#include "platform/window/key_codes.hpp"
#include "tests/ui/frame_handles_fixture.hpp"

namespace {

using window::show_t;
namespace key = window::key;

class ShellKeys : public ::testing::Test, protected testing_support::frame_handles_fixture_t {
protected:
    // Every test starts with the hotkeys registered. Posting frame_hotkeys_message with 1
    // registers them; posting 0 releases only Ctrl+\.
    ShellKeys() { post(tovik::ui::frame_hotkeys_message, 1); }
};

TEST_F(ShellKeys, TheHotkeysAreRegisteredAndGivenUpOnRequest) {
    EXPECT_TRUE(logged("register[ctrl + \\][ctrl + /] hotkey"));
    open_player("decorated");
    EXPECT_TRUE(press(window::mod_control, key::backslash));
    // Num Lock among the modifiers does not stop Ctrl+/ from matching its hotkey.
    EXPECT_TRUE(press(window::mod_control | window::mod_num_lock, key::slash));
    // Other modifiers are not the hotkeys.
    EXPECT_FALSE(press(window::mod_control | window::mod_shift, key::slash));

    post(tovik::ui::frame_hotkeys_message, 0);
    EXPECT_FALSE(press(window::mod_control, key::backslash));
    EXPECT_TRUE(press(window::mod_control, key::slash));
    handles.unregister_boss_hotkey();
    run_posted_tasks();
    EXPECT_FALSE(press(window::mod_control, key::slash));
    // Giving up what is not held is logged.
    handles.unregister_boss_hotkey();
    run_posted_tasks();
    EXPECT_TRUE(logged("unregister[ctrl + / ] failed"));
}

// Both hotkeys are released first so that another holder can take them. Registering again then
// logs a failure for each combination.
TEST_F(ShellKeys, CombinationsHeldElsewhereAreLogged) {
    post(tovik::ui::frame_hotkeys_message, 0);
    handles.unregister_boss_hotkey();
    run_posted_tasks();
    windows.hold_hotkey_elsewhere(window::mod_control, key::backslash);
    windows.hold_hotkey_elsewhere(window::mod_control, key::slash);
    post(tovik::ui::frame_hotkeys_message, 1);
    EXPECT_TRUE(logged("register[ctrl + \\] failed"));
    EXPECT_TRUE(logged("register [ctrl+/] failed"));
}

TEST_F(ShellKeys, CtrlBackslashOnABorderlessPlayerInFrontPutsItAsideAndShowsTheBall) {
    open_player("borderless");
    flags().ball_enabled = false;
    press(window::mod_control, key::backslash);
    EXPECT_TRUE(windows.is_minimized(player));
    EXPECT_TRUE(windows.is_visible(main_window()));
    EXPECT_TRUE(ball_shown());
    EXPECT_EQ(windows.focus_window(), ball_window());
    EXPECT_TRUE(flags().ball_enabled);
    EXPECT_TRUE(flags().ball_resume_pending);
    EXPECT_TRUE(logged("handle hotkey ctrl + \\"));
    EXPECT_TRUE(logged("varnel window status iconic:0, visible: 1, windowstyle: 0"));
    // The watcher keeps the ball over the minimised player, which is no longer in front.
    post(tovik::ui::frame_event_message, tovik::ui::ball_page_loaded);
    handles.watch();
    EXPECT_TRUE(ball_shown());
    EXPECT_EQ(ballshows(), (std::vector<bool>{true}));

    // A second Ctrl+\ on the minimised player is the ball toggle: the ball goes.
    press(window::mod_control, key::backslash);
    EXPECT_TRUE(logged("varnel window status iconic:1, visible: 1, windowstyle: 0"));
    EXPECT_FALSE(flags().ball_enabled);
    // The next watch applies ball_enabled being false and hides the ball.
    handles.watch();
    EXPECT_FALSE(ball_shown());
}

TEST_F(ShellKeys, CtrlBackslashOtherwiseTogglesTheBall) {
    // For decorated and fullscreen players the key only flips ball_enabled and leaves the player
    // visible. Each player is destroyed so the next mode opens a new one, and after the loop
    // ball_enabled is true again.
    for (const char* mode : {"decorated", "fullscreen"}) {
        open_player(mode);
        press(window::mod_control, key::backslash);
        EXPECT_FALSE(flags().ball_enabled) << mode;
        EXPECT_TRUE(windows.is_visible(player)) << mode;
        press(window::mod_control, key::backslash);
        EXPECT_TRUE(flags().ball_enabled) << mode;
        windows.destroy_window(player);
    }
    // Without a player nothing changes.
    press(window::mod_control, key::backslash);
    EXPECT_TRUE(flags().ball_enabled);
}

// With boss_key_hides, the first press hides the player and the main window, turns the ball off
// and leaves no window focused. The second press shows both again with the player in front.
TEST_F(ShellKeys, TheBossKeyHidesEverythingAndBringsItBack) {
    boss_key_hides = true;
    open_player("borderless");
    windows.show(main_window(), show_t::show);
    press(window::mod_control, key::slash);
    EXPECT_FALSE(windows.is_visible(player));
    EXPECT_FALSE(windows.is_visible(main_window()));
    EXPECT_FALSE(flags().ball_enabled);
    EXPECT_EQ(windows.focus_window(), 0u);

    press(window::mod_control, key::slash);
    EXPECT_TRUE(windows.is_visible(player));
    EXPECT_TRUE(windows.is_visible(main_window()));
    EXPECT_EQ(windows.foreground_window(), player);
    EXPECT_TRUE(logged("press hot key to show all windows 1:1"));
}

TEST_F(ShellKeys, WithoutTheBossSettingTheBossKeyMinimisesThePlayer) {
    open_player("borderless");
    press(window::mod_control, key::slash);
    EXPECT_TRUE(windows.is_minimized(player));
    EXPECT_TRUE(windows.is_visible(main_window()));
    // Minimised is still visible: a second press leaves it minimised.
    press(window::mod_control, key::slash);
    EXPECT_TRUE(windows.is_minimized(player));
    // The restore line is logged only when boss_key_hides is set.
    EXPECT_FALSE(logged("press hot key to show all windows 1:1"));
}

// Each row sets the player's state before one Ctrl+/ press. With boss_key_hides, a shown or
// minimised player is hidden and a hidden one comes back unminimised. Without it, the player ends
// minimised unless it was hidden; a hidden player is shown unminimised.
TEST_F(ShellKeys, TheBossKeyHidesAShownOrMinimisedPlayerAndBringsBackAHiddenOne) {
    struct case_t {
        const char* name;
        show_t before;
        bool boss_key_hides;
        bool shown_after;      // shown or minimised
        bool minimized_after;  // meaningful while shown
    };
    const case_t cases[] = {
        {"shown, boss key hides", show_t::show, true, false, false},
        {"minimised, boss key hides", show_t::minimize, true, false, false},
        {"hidden, boss key hides", show_t::hide, true, true, false},
        {"shown, boss key minimises", show_t::show, false, true, true},
        {"minimised, boss key minimises", show_t::minimize, false, true, true},
        {"hidden, boss key minimises", show_t::hide, false, true, false},
    };
    for (const case_t& c : cases) {
        boss_key_hides = c.boss_key_hides;
        open_player("decorated");
        windows.show(player, c.before);
        press(window::mod_control, key::slash);
        EXPECT_EQ(windows.is_shown_or_minimized(player), c.shown_after) << c.name;
        if (c.shown_after) {
            EXPECT_EQ(windows.is_minimized(player), c.minimized_after) << c.name;
        }
        windows.destroy_window(player);
    }
}

// Once the tray is available, start docks a single tray icon with id 100. Each double-click below
// shows and raises the main window, whatever the player's state.
TEST_F(ShellKeys, TheTrayIconDocksAndItsDoubleClickBringsBackTheMainPage) {
    windows.set_tray_available(true);
    handles.start();
    EXPECT_EQ(windows.docked_tray_icons(), (std::vector<std::uint32_t>{100}));

    struct case_t {
        const char* name;
        show_t before;
        bool visible_after;
        bool minimized_after;
    };
    // Only a hidden player changes: it becomes a minimised one, in the taskbar again.
    for (const case_t& c : {case_t{"hidden", show_t::hide, false, true},
                            case_t{"minimised", show_t::minimize, false, true},
                            case_t{"shown", show_t::show, true, false}}) {
        open_player("decorated");
        windows.show(player, c.before);
        click_tray(window::tray_action_t::left_double_click);
        EXPECT_EQ(windows.is_visible(player), c.visible_after) << c.name;
        EXPECT_EQ(windows.is_minimized(player), c.minimized_after) << c.name;
        EXPECT_TRUE(windows.is_visible(main_window())) << c.name;
        EXPECT_EQ(windows.foreground_window(), main_window()) << c.name;
        windows.destroy_window(player);
    }
}

TEST_F(ShellKeys, TheTrayMenuTogglesTheBallAndQuits) {
    windows.set_tray_available(true);
    handles.start();
    std::vector<std::string> shown;
    std::uint32_t choice = tovik::ui::menu_toggle_ball;
    // The chooser records the text of every item shown and answers with choice, so the test can
    // pick a menu entry, or 0 for a dismissed menu.
    windows.set_menu_chooser([&](const std::vector<window::menu_item_t>& items) {
        for (const auto& item : items) {
            shown.push_back(item.text);
        }
        return choice;
    });
    // Without a player the toggle does nothing.
    click_tray(window::tray_action_t::right_click);
    EXPECT_TRUE(flags().ball_enabled);
    // The menu lists two items: the ball toggle first, then quit.
    EXPECT_EQ(shown, (std::vector<std::string>{"显示/隐藏 悬浮球", "退出"}));

    open_player("decorated");
    // With a player open, the same choice turns the ball off, and quits stays 0.
    click_tray(window::tray_action_t::right_click);
    EXPECT_FALSE(flags().ball_enabled);
    EXPECT_EQ(quits, 0);

    choice = tovik::ui::menu_quit;
    click_tray(window::tray_action_t::right_click);
    EXPECT_EQ(quits, 1);
    // A dismissed menu and a single click do nothing.
    choice = 0;
    click_tray(window::tray_action_t::right_click);
    click_tray(window::tray_action_t::left_click);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(flags().ball_enabled);
}

}  // namespace
