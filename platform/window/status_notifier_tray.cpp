/*
 * Publishes tray icons as StatusNotifierItem objects over the user's D-Bus session through sd-bus.
 * Each icon gets its own connection, carrying a bus name made from the process id and the icon id,
 * an item object and a dbusmenu object for its menu. It registers with the watcher and registers
 * again whenever the watcher's name gains a new owner. Host calls such as Activate, ContextMenu
 * and menu clicks become tray events, which are posted to the event loop and handed to dispatch_
 * with the icon's owner. items_, keyed by icon id, owns every item; dropping one unwatches its
 * descriptor and closes its connection.
 */
#include "platform/window/status_notifier_tray.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "foundation/log_format.hpp"

namespace window {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* menu_path = "/MenuBar";
// Two seconds in microseconds; it bounds synchronous calls such as the registration, so add waits
// no longer than this for an unanswered watcher.
constexpr std::uint64_t call_timeout_us = 2'000'000;

// The icon's pixels as the item's ARGB32 in network byte order, without premultiplied alpha.
std::vector<std::uint8_t> network_argb(const image_t& image) {
    // Four bytes per pixel in the order A, R, G, B, whatever the host's byte order.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (const std::uint32_t pixel : image.pixels) {
        // The pixel holds alpha in its top byte and colour premultiplied by alpha below it;
        // dividing by alpha undoes that.
        const std::uint32_t alpha = pixel >> 24;
        bytes.push_back(static_cast<std::uint8_t>(alpha));
        for (int shift = 16; shift >= 0; shift -= 8) {
            const std::uint32_t channel = (pixel >> shift) & 0xFF;
            // For 0x80402000, alpha is 128 and red 64 * 255 / 128 = 127, green 32 * 255 / 128 =
            // 63, blue 0. A channel above its alpha is clamped to 255, and a fully transparent
            // pixel becomes all zero.
            bytes.push_back(
                static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min(255u, channel * 255 / alpha)));
        }
    }
    return bytes;
}

int append_pixmaps(sd_bus_message* reply, const image_t& image) {
    // An array holding a single (width, height, bytes) entry; an empty or zero-sized image yields
    // an empty array, which is how no pixmap is reported.
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (r >= 0 && image.width > 0 && image.height > 0) {
        const auto bytes = network_argb(image);
        // The error checks chain, so after the first negative result nothing more is appended and
        // that result is returned.
        r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) {
            r = sd_bus_message_append(reply, "ii", image.width, image.height);
        }
        if (r >= 0) {
            r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One "name": variant entry of an a{sv}.
template <typename value_t>
int append_entry(sd_bus_message* reply, const char* name, const char* type, value_t value) {
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) {
        r = sd_bus_message_append(reply, "s", name);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(reply, 'v', type);
    }
    if (r >= 0) {
        // The type string is both the variant's signature and the append format, so value_t must
        // match it, as a C string for "s" or an int for "b".
        r = sd_bus_message_append(reply, type, value);
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(reply);
    }
    // The variant closes first, then the dictionary entry.
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

// One icon on a bus connection of its own, so that its item sits at the path hosts expect.
struct status_notifier_tray_t::item_t {
    // The way back to the loop and to dispatch_; the tray outlives every item it owns.
    status_notifier_tray_t* tray = nullptr;
    handle_t owner = 0;
    tray_icon_t icon;
    // The well-known name requested on this connection and sent to the watcher on registration.
    std::string name;
    sd_bus* bus = nullptr;
    // The slots keep the two objects and the signal match alive; dropping them unregisters each.
    sd_bus_slot* item_slot = nullptr;
    sd_bus_slot* menu_slot = nullptr;
    sd_bus_slot* watcher_slot = nullptr;

    ~item_t() {
        if (bus != nullptr) {
            // The descriptor leaves the loop while the bus is still open, so no watch fires on a
            // closed descriptor.
            tray->loop_.unwatch(sd_bus_get_fd(bus));
        }
        // The slots go before the connection, and with them the handlers that point at this item.
        sd_bus_slot_unref(watcher_slot);
        sd_bus_slot_unref(menu_slot);
        sd_bus_slot_unref(item_slot);
        sd_bus_flush_close_unref(bus);
    }

    void dispatch(tray_action_t action, point_t point, std::uint32_t menu_item = 0) const {
        event_t event;
        event.kind = event_kind_t::tray;
        event.id = icon.id;
        event.tray_action = action;
        event.screen_point = point;
        event.menu_item = menu_item;
        // After this call returns: the owner may remove the icon, which ends this connection.
        tray->loop_.post([tray = tray, owner = owner, event] { tray->dispatch_(owner, event); });
    }

    // The menu's items are numbered from 1 in their order; 0 is the menu itself.
    const menu_item_t* menu_item(int id) const {
        // With three entries, id 3 gives icon.menu[2] and id 4, 0 or any negative id gives
        // nullptr.
        return id >= 1 && static_cast<std::size_t>(id) <= icon.menu.size()
                   ? &icon.menu[static_cast<std::size_t>(id - 1)]
                   : nullptr;
    }

    int append_menu_properties(sd_bus_message* reply, int id) const {
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        // The root only says it has children; an entry whose id is 0 is shown as a separator, any
        // other known one as an enabled, visible label. An unknown id gets an empty dictionary.
        if (id == 0) {
            r = r < 0 ? r : append_entry(reply, "children-display", "s", "submenu");
        } else if (const menu_item_t* item = menu_item(id); item != nullptr && item->id == 0) {
            r = r < 0 ? r : append_entry(reply, "type", "s", "separator");
        } else if (item != nullptr) {
            r = r < 0 ? r : append_entry(reply, "label", "s", item->text.c_str());
            r = r < 0 ? r : append_entry(reply, "enabled", "b", 1);
            r = r < 0 ? r : append_entry(reply, "visible", "b", 1);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }

    // Writes the dbusmenu struct (id, properties, children). Children are written as variants,
    // each without children of its own, so the tree is never more than one level deep.
    int append_layout(sd_bus_message* reply, int id, bool children) const {
        int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        r = r < 0 ? r : sd_bus_message_append(reply, "i", id);
        r = r < 0 ? r : append_menu_properties(reply, id);
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "v");
        for (int child = 1; children && r >= 0 && child <= static_cast<int>(icon.menu.size());
             ++child) {
            r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            r = r < 0 ? r : append_layout(reply, child, false);
            r = r < 0 ? r : sd_bus_message_close_container(reply);
        }
        // The children array closes first, then the struct.
        r = r < 0 ? r : sd_bus_message_close_container(reply);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }

    bool register_with_watcher() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // A synchronous call bounded by call_timeout_us; only success counts, and the reply itself
        // is not read.
        const int r =
            sd_bus_call_method(bus, watcher_name, watcher_path, watcher_name,
                               "RegisterStatusNotifierItem", &error, nullptr, "s", name.c_str());
        sd_bus_error_free(&error);
        return r >= 0;
    }

    // userdata is the item pointer given when the objects and the match were added; the slots
    // holding it go before the item does.
    static item_t& of(void* userdata) { return *static_cast<item_t*>(userdata); }

    static int item_property(sd_bus*, const char*, const char*, const char* property,
                             sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // One getter serves every item property, chosen by name; the strings are appended into the
        // reply, so pointers into the icon need only last for this call.
        const item_t& item = of(userdata);
        const std::string_view name = property;
        if (name == "Category") {
            return sd_bus_message_append(reply, "s", "ApplicationStatus");
        }
        if (name == "Id") {
            return sd_bus_message_append(reply, "s", "skivora");
        }
        if (name == "Title") {
            // Title and ToolTip both carry the icon's tip text.
            return sd_bus_message_append(reply, "s", item.icon.tip.c_str());
        }
        if (name == "Status") {
            return sd_bus_message_append(reply, "s", "Active");
        }
        if (name == "WindowId") {
            return sd_bus_message_append(reply, "i", 0);
        }
        if (name == "IconPixmap") {
            return append_pixmaps(reply, item.icon.icon);
        }
        if (name == "ItemIsMenu") {
            // False, so the item is not menu-only and hosts call Activate on the primary click.
            return sd_bus_message_append(reply, "b", 0);
        }
        if (name == "Menu") {
            return sd_bus_message_append(reply, "o", menu_path);
        }
        if (name == "ToolTip") {
            // Tooltip as (icon name, pixmaps, title, description): no icon name, no pixmaps, the
            // tip as title and an empty description.
            int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            r = r < 0 ? r : sd_bus_message_append(reply, "s", "");
            r = r < 0 ? r : append_pixmaps(reply, {});
            r = r < 0 ? r : sd_bus_message_append(reply, "ss", item.icon.tip.c_str(), "");
            return r < 0 ? r : sd_bus_message_close_container(reply);
        }
        if (name == "AttentionIconPixmap" || name == "OverlayIconPixmap") {
            return append_pixmaps(reply, {});
        }
        return sd_bus_message_append(reply, "s", "");  // the icon names: none, the pixmap is it
    }

    static point_t point_of(sd_bus_message* message) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // A failed read leaves the point at (0, 0).
        sd_bus_message_read(message, "ii", &x, &y);
        return {x, y};
    }

    // The desktop's primary action on the icon: what a double click does in an XEmbed tray.
    static int on_activate(sd_bus_message* message, void* userdata, sd_bus_error*) {
        of(userdata).dispatch(tray_action_t::left_double_click, point_of(message));
        return sd_bus_reply_method_return(message, "");
    }

    // A host without a menu of its own asks for ours at the point.
    static int on_context_menu(sd_bus_message* message, void* userdata, sd_bus_error*) {
        of(userdata).dispatch(tray_action_t::right_click, point_of(message));
        return sd_bus_reply_method_return(message, "");
    }

    // SecondaryActivate and Scroll are answered with an empty reply and raise no event.
    static int on_ignored(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "");
    }

    static int menu_property(sd_bus*, const char*, const char*, const char* property,
                             sd_bus_message* reply, void*, sd_bus_error*) {
        const std::string_view name = property;
        if (name == "Version") {
            return sd_bus_message_append(reply, "u", 3u);
        }
        if (name == "IconThemePath") {
            // "as" with a count of 0 is an empty array of strings.
            return sd_bus_message_append(reply, "as", 0);
        }
        // The remaining property here is TextDirection, always left to right.
        return sd_bus_message_append(reply, "s", name == "Status" ? "normal" : "ltr");
    }

    static int on_get_layout(sd_bus_message* message, void* userdata, sd_bus_error* error) {
        const item_t& item = of(userdata);
        std::int32_t parent = 0;
        std::int32_t depth = 0;
        // Only the parent id and depth are read; the list of property names that follows is left
        // unread and every property is sent.
        int r = sd_bus_message_read(message, "ii", &parent, &depth);
        if (r < 0) {
            return r;
        }
        // The root, id 0, always exists; any other id must name an entry of the menu.
        if (parent != 0 && item.menu_item(parent) == nullptr) {
            return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.UnknownId", "no item");
        }
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(message, &reply);
        // The revision is always 1, since the layout is not revised while the item lives.
        r = r < 0 ? r : sd_bus_message_append(reply, "u", 1u);
        // Children come only for the root with a depth other than 0; an item is reported alone.
        r = r < 0 ? r : item.append_layout(reply, parent, parent == 0 && depth != 0);
        // A null bus sends on the connection the call came from; sending here replaces the reply
        // that returning would have produced.
        r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int on_get_group_properties(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const item_t& item = of(userdata);
        std::vector<int> ids;
        const void* asked = nullptr;
        std::size_t size = 0;
        // The array's size is in bytes, so it is divided by four for the id count. An empty or
        // unreadable list asks for the root and every entry: ids 0 to menu.size().
        if (sd_bus_message_read_array(message, 'i', &asked, &size) >= 0 && size > 0) {
            ids.resize(size / sizeof(std::int32_t));
            std::memcpy(ids.data(), asked, ids.size() * sizeof(std::int32_t));
        } else {
            for (int id = 0; id <= static_cast<int>(item.icon.menu.size()); ++id) {
                ids.push_back(id);
            }
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(message, &reply);
        r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (const int id : ids) {
            // Unknown ids are left out: asking for [0, 2, 9] with three entries gives entries for
            // 0 and 2.
            if (id != 0 && item.menu_item(id) == nullptr) {
                continue;
            }
            r = r < 0 ? r : sd_bus_message_open_container(reply, 'r', "ia{sv}");
            r = r < 0 ? r : sd_bus_message_append(reply, "i", id);
            r = r < 0 ? r : item.append_menu_properties(reply, id);
            r = r < 0 ? r : sd_bus_message_close_container(reply);
        }
        r = r < 0 ? r : sd_bus_message_close_container(reply);
        r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    void menu_event(std::int32_t id, const char* kind) const {
        const menu_item_t* chosen = menu_item(id);
        // Only a click on a real entry counts; the root, separators and other event types such as
        // hovered are ignored.
        if (chosen != nullptr && chosen->id != 0 && std::strcmp(kind, "clicked") == 0) {
            // The choice carries the entry's own id, not its position: the second entry with id 40
            // gives menu choice 40.
            dispatch(tray_action_t::menu_choice, {}, chosen->id);
        }
    }

    static int on_event(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int32_t id = 0;
        const char* kind = "";
        // Only the id and event type are read; the data and timestamp are left in the message.
        const int r = sd_bus_message_read(message, "is", &id, &kind);
        if (r < 0) {
            return r;
        }
        of(userdata).menu_event(id, kind);
        return sd_bus_reply_method_return(message, "");
    }

    static int on_event_group(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int r = sd_bus_message_enter_container(message, 'a', "(isvu)");
        // Entering returns 0 at the end of the array, which ends the loop; r is set to 1 after
        // each handled entry so the loop goes on.
        while (r > 0 && (r = sd_bus_message_enter_container(message, 'r', "isvu")) > 0) {
            std::int32_t id = 0;
            const char* kind = "";
            r = sd_bus_message_read(message, "is", &id, &kind);
            r = r < 0 ? r : sd_bus_message_skip(message, "vu");
            r = r < 0 ? r : sd_bus_message_exit_container(message);
            if (r >= 0) {
                of(userdata).menu_event(id, kind);
                r = 1;
            }
        }
        // An empty array of ids that had errors.
        return r < 0 ? r : sd_bus_reply_method_return(message, "ai", 0);
    }

    static int on_about_to_show(sd_bus_message* message, void*, sd_bus_error*) {
        // False: nothing in the menu needs updating before it is shown.
        return sd_bus_reply_method_return(message, "b", 0);
    }

    static int on_about_to_show_group(sd_bus_message* message, void*, sd_bus_error*) {
        // Two empty arrays: the ids to update and the ids with errors.
        return sd_bus_reply_method_return(message, "aiai", 0, 0);
    }

    // A watcher that starts later (a panel restarted) gets the icon again.
    static int on_owner_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
        const char* name = "";
        const char* old_owner = "";
        const char* new_owner = "";
        if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) >= 0 &&
            std::strcmp(name, watcher_name) == 0 && *new_owner != '\0') {
            const item_t& item = of(userdata);
            // Asynchronous and without a reply callback, so this handler does not block on the new
            // watcher.
            sd_bus_call_method_async(item.bus, nullptr, watcher_name, watcher_path, watcher_name,
                                     "RegisterStatusNotifierItem", nullptr, nullptr, "s",
                                     item.name.c_str());
        }
        // Returning 0 leaves the signal for any other handler on this connection.
        return 0;
    }
};

namespace {

// Every item property is constant and read through item_property; the icon name properties and the
// item's IconThemePath fall through to an empty string.
const sd_bus_vtable item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", status_notifier_tray_t::item_t::item_property,
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", status_notifier_tray_t::item_t::item_property,
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", status_notifier_tray_t::item_t::item_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", status_notifier_tray_t::item_t::on_activate,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", status_notifier_tray_t::item_t::on_context_menu,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", status_notifier_tray_t::item_t::on_ignored,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", status_notifier_tray_t::item_t::on_ignored,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The menu object's properties, read through menu_property, and the dbusmenu methods answered by
// the item's handlers.
const sd_bus_vtable menu_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", status_notifier_tray_t::item_t::menu_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", status_notifier_tray_t::item_t::menu_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", status_notifier_tray_t::item_t::menu_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", status_notifier_tray_t::item_t::menu_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", status_notifier_tray_t::item_t::on_get_layout,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})",
                  status_notifier_tray_t::item_t::on_get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", status_notifier_tray_t::item_t::on_event,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", status_notifier_tray_t::item_t::on_event_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", status_notifier_tray_t::item_t::on_about_to_show,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai",
                  status_notifier_tray_t::item_t::on_about_to_show_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

status_notifier_tray_t::status_notifier_tray_t(event_loop_t& loop, dispatch_fn_t dispatch,
                                               logger::log_fn_t log)
    : loop_(loop), dispatch_(std::move(dispatch)), log_(std::move(log)) {}

// Destroying items_ closes each item's connection and unwatches its descriptor; item_t is complete
// here, so the unique_ptr can delete it.
status_notifier_tray_t::~status_notifier_tray_t() = default;

bool status_notifier_tray_t::add(handle_t owner, const tray_icon_t& icon) {
    // The bus name depends only on the process id and the icon id, so this owner's earlier icon
    // with the same id is dropped first, freeing that name for the new connection.
    remove(owner, icon.id);
    auto item = std::make_unique<item_t>();
    item->tray = this;
    item->owner = owner;
    item->icon = icon;
    // With process id 4242 and icon id 7 the name ends in -4242-7.
    item->name =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(icon.id);
    if (sd_bus_open_user(&item->bus) < 0) {
        // Reset so the destructor neither unwatches nor closes a connection that never opened.
        item->bus = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(item->bus, call_timeout_us);
    if (sd_bus_add_object_vtable(item->bus, &item->item_slot, item_path, item_interface,
                                 item_vtable, item.get()) < 0 ||
        sd_bus_add_object_vtable(item->bus, &item->menu_slot, menu_path, menu_interface,
                                 menu_vtable, item.get()) < 0 ||
        sd_bus_request_name(item->bus, item->name.c_str(), 0) < 0 ||
        sd_bus_match_signal(item->bus, &item->watcher_slot, "org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                            item_t::on_owner_changed, item.get()) < 0 ||
        !item->register_with_watcher()) {
        // On any failure the item is destroyed on return, unregistering what was added and closing
        // its connection; items_ is left unchanged.
        return false;
    }
    sd_bus* bus = item->bus;
    // Handles every pending message, then flushes what is queued to send, such as replies and the
    // asynchronous registration.
    auto process = [bus] {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_flush(bus);
    };
    loop_.watch(sd_bus_get_fd(bus), process);
    // What came in with the registration's answer is read already and wakes no watch.
    loop_.post(process);
    log_format(log_, logger::level_t::info, "tray icon registered as %s", item->name);
    // An item of another owner with the same id is replaced here, and its connection closes.
    items_[icon.id] = std::move(item);
    return true;
}

void status_notifier_tray_t::remove(handle_t owner, std::uint32_t id) {
    const auto found = items_.find(id);
    // An owner can only remove its own icon; an unknown id or another owner's icon changes
    // nothing.
    if (found != items_.end() && found->second->owner == owner) {
        items_.erase(found);
    }
}

void status_notifier_tray_t::forget_owner(handle_t owner) {
    // Each erased item closes its connection, so all of the owner's icons leave the tray together.
    std::erase_if(items_, [owner](const auto& entry) { return entry.second->owner == owner; });
}

}  // namespace window
