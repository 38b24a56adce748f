#include "tests/e2e/window/x11_desktop.hpp"

#include <atomic>
#include <thread>

#include "tests/support/eventually.hpp"

namespace {

using namespace window;
using namespace std::chrono_literals;

// trayer's place on the test display: 120 x 28 at the bottom right of 1920 x 1080.
constexpr rect_t tray_area{1800, 1052, 1920, 1080};
constexpr std::uint32_t icon_red = 0xFF0000;

tray_icon_t red_icon(std::uint32_t id) {
    tray_icon_t icon;
    icon.id = id;
    icon.tip = "skivora tray";
    icon.icon = {16, 16, std::vector<std::uint32_t>(16 * 16, 0xFF000000u | icon_red)};
    return icon;
}

// Another program's view of a window found by its class's instance name.
struct seen_window_t {
    std::uint32_t id = 0;
    e2e::window_geometry_t geometry;
};

class X11Shell : public window_e2e::X11Desktop {
protected:
    explicit X11Shell(bool tray = true) : X11Desktop(options(tray)) {}

    static e2e::test_display_options_t options(bool tray) {
        e2e::test_display_options_t out;
        out.tray = tray;
        return out;
    }

    // Any thread. Id 0 when no window of that instance name was shown in time.
    seen_window_t wait_for_instance(const std::string& instance) const {
        seen_window_t out;
        const bool shown = testing_support::eventually([&] {
            const auto found = xdotool({"search", "--onlyvisible", "--classname", instance});
            if (found.empty()) {
                return false;
            }
            out.id = static_cast<std::uint32_t>(std::stoul(found.substr(0, found.find('\n'))));
            out.geometry = display.geometry(out.id);
            return out.geometry.map_state == "IsViewable";
        });
        return shown ? out : seen_window_t{};
    }

    bool exists_instance(const std::string& instance) const {
        return !xdotool({"search", "--classname", instance}).empty();
    }

    // The icon as the tray shows it: inside trayer, mapped.
    bool icon_docked() const {
        const auto found = xdotool({"search", "--classname", "skivora-tray"});
        if (found.empty()) {
            return false;
        }
        const auto seen = display.geometry(static_cast<std::uint32_t>(std::stoul(found)));
        return seen.map_state == "IsViewable" && tray_area.contains({seen.x, seen.y}) &&
               tray_area.contains({seen.x + seen.width - 1, seen.y + seen.height - 1});
    }

    // Clicks the point from another program.
    void click(int x, int y, int button) const {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        xdotool({"click", std::to_string(button)});
    }

    // Runs what the user does in another thread while the loop waits in a modal call; quits
    // the loop when it cannot, so that no modal call waits for ever.
    void act_meanwhile(std::function<bool()> user) {
        actor_ = std::thread([this, user = std::move(user)] {
            if (!user()) {
                system.quit(1);
            }
        });
    }

    void TearDown() override {
        if (actor_.joinable()) {
            actor_.join();
        }
    }

private:
    std::thread actor_;
};

class X11ShellWithoutTray : public X11Shell {
protected:
    X11ShellWithoutTray() : X11Shell(false) {}
};

TEST_F(X11Shell, ATrayIconDocksInTheTrayAndItsMenuAnswersAClick) {
    const handle_t owner = make("tray owner", rect_t::from_size(0, 0, 10, 10));
    const std::vector<menu_item_t> items{{11, "Show"}, {0, ""}, {12, "Exit"}};
    std::uint32_t chosen = 0;
    bool menu_done = false;
    on_event = [&](handle_t, const event_t& event) {
        if (event.kind == event_kind_t::tray && event.tray_action == tray_action_t::right_click) {
            chosen = system.track_popup_menu(owner, items, event.screen_point);
            menu_done = true;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(system.add_tray_icon(owner, red_icon(5)));
    ASSERT_TRUE(pump_until([&] { return icon_docked(); }));
    const seen_window_t icon = wait_for_instance("skivora-tray");
    ASSERT_NE(icon.id, 0u);
    EXPECT_TRUE(pump_until([&] {
        const auto pixels = display.capture(icon.id);
        return !pixels.pixels.empty() &&
               (pixels.at(icon.geometry.width / 2, icon.geometry.height / 2) & 0xFFFFFF) ==
                   icon_red;
    })) << "the icon is drawn";

    // A left click reaches the owner as a tray event at the pointer.
    const int x = icon.geometry.x + icon.geometry.width / 2;
    const int y = icon.geometry.y + icon.geometry.height / 2;
    click(x, y, 1);
    ASSERT_TRUE(pump_until([&] { return last(event_kind_t::tray) != nullptr; }));
    EXPECT_EQ(last(event_kind_t::tray)->id, 5u);
    EXPECT_EQ(last(event_kind_t::tray)->tray_action, tray_action_t::left_click);
    EXPECT_EQ(last(event_kind_t::tray)->screen_point, (point_t{x, y}));

    // A right click opens the menu upwards from the pointer, since the tray lies at the bottom
    // of the screen; the user clicks its last item.
    act_meanwhile([this, y] {
        const seen_window_t menu = wait_for_instance("skivora-menu");
        if (menu.id == 0) {
            return false;
        }
        display.save_png(menu.id, ::testing::TempDir() + "tray_menu.png");
        if (menu.geometry.y + menu.geometry.height > y) {
            return false;
        }
        // Item tops: 4, then 26 per item and 9 per separator.
        click(menu.geometry.x + 30, menu.geometry.y + 4 + 26 + 9 + 13, 1);
        return true;
    });
    click(x, y, 3);
    ASSERT_TRUE(pump_until([&] { return menu_done; }));
    EXPECT_EQ(chosen, 12u);
    EXPECT_FALSE(exists_instance("skivora-menu"));

    system.remove_tray_icon(owner, 5);
    EXPECT_TRUE(pump_until([&] { return !exists_instance("skivora-tray"); }));
}

TEST_F(X11Shell, APopupMenuDismissedByAClickElsewhereChoosesNothing) {
    const handle_t owner = make("menu owner", rect_t::from_size(0, 0, 10, 10));
    act_meanwhile([this] {
        if (wait_for_instance("skivora-menu").id == 0) {
            return false;
        }
        click(900, 900, 1);
        return true;
    });
    EXPECT_EQ(system.track_popup_menu(owner, {{1, "One"}, {2, "Two"}}, {300, 300}), 0u);
    EXPECT_FALSE(exists_instance("skivora-menu"));
}

TEST_F(X11ShellWithoutTray, TheIconDocksWhenATrayAppearsAndAgainWhenItComesBack) {
    const handle_t owner = make("tray owner", rect_t::from_size(0, 0, 10, 10));
    EXPECT_FALSE(system.add_tray_icon(owner, red_icon(1)));
    EXPECT_TRUE(logged("no system tray"));
    EXPECT_FALSE(icon_docked());

    display.start_tray();
    ASSERT_TRUE(pump_until([&] { return icon_docked(); }));

    display.stop_tray();
    ASSERT_TRUE(pump_until([&] { return !icon_docked(); }));
    display.start_tray();
    EXPECT_TRUE(pump_until([&] { return icon_docked(); }));
}

TEST_F(X11Shell, AMessageBoxShowsItsTextAndClosesOnOk) {
    act_meanwhile([this] {
        const seen_window_t box = wait_for_instance("skivora-message-box");
        if (box.id == 0) {
            return false;
        }
        display.save_png(box.id, ::testing::TempDir() + "message_box.png");
        // The OK button: 88 x 28, centred, 20 above the bottom edge.
        click(box.geometry.x + box.geometry.width / 2,
              box.geometry.y + box.geometry.height - 20 - 14, 1);
        return true;
    });
    system.message_box("The update is ready.", "Skivora notice");
    EXPECT_FALSE(system.loop().quitting()) << "closed by the user, not by the test's deadline";
    EXPECT_FALSE(exists_instance("skivora-message-box"));
    EXPECT_TRUE(logged("message box Skivora notice: The update is ready."));
}

}  // namespace
