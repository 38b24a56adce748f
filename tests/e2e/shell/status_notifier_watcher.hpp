/*
 * Runs a private session bus for a test by spawning dbus-daemon on a socket in a temporary folder,
 * then serves an org.kde.StatusNotifierWatcher object on it from a background thread, as a desktop
 * panel would. Items that call RegisterStatusNotifierItem have their service names appended to a
 * list that the bus thread writes and the test thread reads, under one mutex. The test reads item
 * titles and menus and sends clicks over a second, lazily opened connection used only from the
 * test's thread. The constructor must finish starting the thread before address() reports a bus.
 * The destructor stops and joins that thread before it closes the connections and terminates the
 * daemon.
 */
#pragma once
// A session bus of the test's own (a private dbus-daemon) with a StatusNotifierWatcher on it,
// as a desktop's panel runs one: it records the items that register, and the test talks to
// them as the panel would.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace e2e {

class status_notifier_watcher_t {
public:
    status_notifier_watcher_t() {
        // The socket file lives inside the temporary folder, and the wait loop below polls for
        // that same path.
        address_ = "unix:path=" + (dir_.path() / "bus").string();
        std::string config = "--session";
        std::string listen = "--address=" + address_;
        // posix_spawnp takes non-const char pointers, hence the casts; config and listen are
        // locals that outlive the spawn call, so their data() pointers stay valid for it.
        char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(),
                        const_cast<char*>("--nofork"), listen.data(), nullptr};
        // posix_spawnp searches PATH for dbus-daemon. On failure daemon_ is reset to 0 so the
        // destructor sends no signal, and because no thread starts, address() returns empty.
        if (posix_spawnp(&daemon_, argv[0], nullptr, nullptr, argv, environ) != 0) {
            daemon_ = 0;
            return;
        }
        // The socket appears once the daemon listens. After 10 s the loop gives up anyway, and
        // connect() then fails, leaving no thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(dir_.path() / "bus") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        watcher_ = connect();
        // Any failure here returns before the thread starts, so address() reports no bus; a
        // non-null watcher_ is still closed by the destructor.
        if (watcher_ == nullptr ||
            sd_bus_add_object_vtable(watcher_, nullptr, "/StatusNotifierWatcher",
                                     "org.kde.StatusNotifierWatcher", vtable(), this) < 0 ||
            sd_bus_request_name(watcher_, "org.kde.StatusNotifierWatcher", 0) < 0) {
            return;
        }
        // The thread drains every pending message (sd_bus_process returns a positive value while
        // it handled one), then waits at most 100'000 µs = 100 ms, so stop_ is rechecked at least
        // that often and the destructor's join blocks about that long at worst.
        thread_ = std::thread([this] {
            while (!stop_) {
                while (sd_bus_process(watcher_, nullptr) > 0) {
                }
                sd_bus_wait(watcher_, 100'000);
            }
        });
    }
    // The thread must be joined before watcher_ is closed, because the thread keeps processing it
    // until it sees stop_.
    ~status_notifier_watcher_t() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        sd_bus_flush_close_unref(watcher_);
        sd_bus_flush_close_unref(panel_);
        // daemon_ is positive only after a successful spawn; waitpid reaps the daemon so no zombie
        // is left.
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }
    status_notifier_watcher_t(const status_notifier_watcher_t&) = delete;
    status_notifier_watcher_t& operator=(const status_notifier_watcher_t&) = delete;

    // The bus address a program is given in DBUS_SESSION_BUS_ADDRESS; empty when no bus runs.
    std::string address() const { return thread_.joinable() ? address_ : std::string(); }

    // The service names the items registered with, in order.
    std::vector<std::string> registered() const {
        // The bus thread appends in on_register under the same lock; the copy returned lets the
        // caller read without holding it.
        std::lock_guard lock(mutex_);
        return registered_;
    }

    // What the panel reads of an item: its title.
    std::string title(const std::string& service) {
        // On any failure, including no panel connection, the result is an empty string, the same
        // as an item whose title is empty.
        char* text = nullptr;
        if (sd_bus_get_property_string(panel(), service.c_str(), "/StatusNotifierItem",
                                       "org.kde.StatusNotifierItem", "Title", nullptr, &text) < 0) {
            return {};
        }
        std::string title = text;
        // sd_bus_get_property_string hands over a malloc'd copy, so it is freed once copied into
        // the std::string.
        free(text);
        return title;
    }

    // The item's menu as the panel lays it out: each entry's id and label, in order.
    std::vector<std::pair<int, std::string>> menu(const std::string& service) {
        std::vector<std::pair<int, std::string>> entries;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // GetLayout is asked for parent 0, depth -1 and an empty property list, which asks for the
        // whole tree with every property.
        if (sd_bus_call_method(panel(), service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetLayout", &error, &reply, "iias", 0, -1, 0) < 0) {
            sd_bus_error_free(&error);
            return entries;
        }
        // The revision and the root's id and properties are read or skipped only to move the
        // reader to the root's children array.
        std::uint32_t revision = 0;
        std::int32_t root = 0;
        sd_bus_message_read(reply, "u", &revision);
        sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
        sd_bus_message_read(reply, "i", &root);
        sd_bus_message_skip(reply, "a{sv}");
        sd_bus_message_enter_container(reply, 'a', "v");
        // Each child arrives wrapped in a variant; the loop ends when entering returns 0 at the
        // array's end, or a negative value on error.
        while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
            sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
            std::int32_t id = 0;
            sd_bus_message_read(reply, "i", &id);
            std::string label;
            sd_bus_message_enter_container(reply, 'a', "{sv}");
            // Only the "label" property is kept; an entry without one is listed with an empty
            // label.
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* key = "";
                sd_bus_message_read(reply, "s", &key);
                if (std::string(key) == "label") {
                    const char* text = "";
                    sd_bus_message_read(reply, "v", "s", &text);
                    label = text;
                } else {
                    sd_bus_message_skip(reply, "v");
                }
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            // The child's own children are skipped, so only the root's direct entries are listed
            // and submenu items are not.
            sd_bus_message_skip(reply, "av");
            // The first exit leaves the child's struct and the second leaves its variant,
            // returning to the children array for the next iteration.
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            entries.emplace_back(id, label);
        }
        sd_bus_message_unref(reply);
        return entries;
    }

    // The panel's click on a menu entry; true when the item took it.
    bool click(const std::string& service, int id) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Event carries the entry id, the event name "clicked", an empty string variant as data
        // and timestamp 0; the reply is not kept, only whether the call failed.
        const int r =
            sd_bus_call_method(panel(), service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "Event", &error, nullptr, "isvu", id, "clicked", "s", "", 0u);
        sd_bus_error_free(&error);
        return r >= 0;
    }

private:
    // Both watcher_ and panel_ come from here. sd_bus_set_bus_client makes the connection say
    // Hello to the daemon, which requesting a name and calling other peers need. On any failure
    // the half-made bus is released and null returned.
    sd_bus* connect() const {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) {
            return nullptr;
        }
        if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }
    // The panel's own connection, used from the test's thread only.
    sd_bus* panel() {
        // When connect() fails, panel_ stays null, so the next call tries again.
        if (panel_ == nullptr) {
            panel_ = connect();
        }
        return panel_;
    }

    // Runs on the bus thread; userdata is the this pointer given to sd_bus_add_object_vtable. A
    // name that fails to read is not recorded, but the call is still answered with an empty
    // return, and a repeated registration is appended again.
    static int on_register(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& watcher = *static_cast<status_notifier_watcher_t*>(userdata);
        const char* service = "";
        if (sd_bus_message_read(message, "s", &service) >= 0) {
            std::lock_guard lock(watcher.mutex_);
            watcher.registered_.emplace_back(service);
        }
        return sd_bus_reply_method_return(message, "");
    }

    static const sd_bus_vtable* vtable() {
        // The table is static because sd-bus keeps using it after registration;
        // SD_BUS_VTABLE_UNPRIVILEGED lets any peer on the bus call the method.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    // dir_ is declared first so it exists before the constructor builds address_ from it, and it
    // is destroyed after the destructor body has stopped the daemon.
    testing_support::temp_dir_t dir_;
    std::string address_;
    pid_t daemon_ = 0;
    sd_bus* watcher_ = nullptr;
    sd_bus* panel_ = nullptr;
    // Set by the destructor on the test's thread and read by the bus thread, hence atomic.
    std::atomic<bool> stop_{false};
    // Mutable so the const registered() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> registered_;
    std::thread thread_;
};

}  // namespace e2e
