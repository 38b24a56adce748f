/*
 * Parses a page's JSON request, looks its op up in a fixed table of handlers and answers with JSON
 * built by result. Each handler reads its numbers and strings from param, runs its window work in
 * a lambda passed to the window system's call(), and takes that lambda's return value as success
 * or failure. Unparsable requests, unknown ops and a zero window end as failure answers, and any
 * exception a handler or member reader throws becomes a failure answer too.
 */
#include "client/ui/page_operations.hpp"

#include <json/json.h>

#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace tovik::ui {
namespace {

// Every message gets the [ui_int] prefix, even an empty one, so success reads
// {"ret":true,"msg":"[ui_int]"}.
std::string result(bool ok, const std::string& message) {
    // The message is quoted properly, so a text with quotes still makes valid JSON.
    return std::string("{\"ret\":") + (ok ? "true" : "false") +
           ",\"msg\":" + Json::valueToQuotedString(("[ui_int]" + message).c_str()) + "}";
}

// Absent or null reads 0, booleans 0 or 1, reals truncated; anything else throws.
int signed_member(const Json::Value& param, const char* key) {
    // A param that is not an object, as when the request had none, reads every member as 0.
    return param.isObject() ? param.get(key, 0).asInt() : 0;
}
int unsigned_member(const Json::Value& param, const char* key) {
    const unsigned value = param.isObject() ? param.get(key, 0).asUInt() : 0u;
    // A value above INT_MAX throws, and run_page_operation turns it into a failure answer such as
    // "w is too large".
    if (value > static_cast<unsigned>(std::numeric_limits<int>::max())) {
        throw std::out_of_range(std::string(key) + " is too large");
    }
    return static_cast<int>(value);
}
std::string text_member(const Json::Value& param, const char* key) {
    // An absent member, or a param that is not an object, reads as empty text.
    return param.isObject() ? param.get(key, "").asString() : std::string();
}

// Everything a handler needs in one place; it holds references to run_page_operation's arguments
// and locals, so it lives only for that one call.
struct call_t {
    main_frame_t& frame;
    window::handle_t window;
    const std::string& browser_name;
    const Json::Value& param;
};

using operation_t = std::function<std::string(const call_t&)>;

std::string show(const call_t& call, window::show_t how) {
    call.frame.windows().call([&] { call.frame.windows().show(call.window, how); });
    // Show and hide answer success whatever the window system did.
    return result(true, "");
}

std::string set_rect(const call_t& call) {
    const int height = signed_member(call.param, "h");
    const int width = unsigned_member(call.param, "w");
    const int top = signed_member(call.param, "y");
    const int left = signed_member(call.param, "x");
    const bool moved = call.frame.windows().call([&] {
        window::window_system_t& windows = call.frame.windows();
        // The move happens only for a live window, yet a registered page is still fitted to its
        // window, and the answer reports only whether the window existed.
        const bool exists = windows.exists(call.window);
        if (exists) {
            windows.move(call.window, window::rect_t::from_size(left, top, width, height));
        }
        if (page_window_t* page = call.frame.find_page(call.window)) {
            // This resizes the page to its window's rect even for a windowed page that does not
            // follow resize events.
            page->fit_page_to_window();
        }
        return exists;
    });
    return moved ? result(true, "") : result(false, "move wind faile");
}

std::string set_drag_zone(const call_t& call) {
    const int left = signed_member(call.param, "x");
    const int top = signed_member(call.param, "y");
    const int width = unsigned_member(call.param, "w");
    const int height = unsigned_member(call.param, "h");
    const bool found = call.frame.windows().call([&] {
        page_window_t* page = call.frame.find_page(call.window);
        // Only off-screen pages take a zone here; a windowed page or an unregistered window
        // answers "win_h not found".
        if (page == nullptr || page->options().kind != page_kind_t::offscreen) {
            return false;
        }
        page->set_drag_zone(window::rect_t::from_size(left, top, width, height));
        return true;
    });
    return found ? result(true, "") : result(false, "win_h not found");
}

std::string browser_create(const call_t& call) {
    const int left = signed_member(call.param, "x");
    const int top = signed_member(call.param, "y");
    const int width = unsigned_member(call.param, "w");
    const int height = unsigned_member(call.param, "h");
    const std::string url = text_member(call.param, "url");
    const std::string name = text_member(call.param, "name");
    // A zero handle means no page was opened; a missing name or url reaches open_offscreen_page as
    // empty text.
    const window::handle_t created = call.frame.windows().call([&] {
        return call.frame.open_offscreen_page(name, url,
                                              window::rect_t::from_size(left, top, width, height));
    });
    return created != 0 ? result(true, "") : result(false, "browser_create failed");
}

std::string browser_close(const call_t& call) {
    call.frame.windows().call([&] {
        // The name leaves the browser registry before the window goes, so nothing reaches
        // the page by name any more.
        call.frame.close_browser(call.browser_name);
        // False means no registered page had the handle, so the bare window is destroyed directly;
        // the answer is success either way.
        if (!call.frame.destroy_page(call.window)) {
            call.frame.windows().destroy_window(call.window);
        }
    });
    return result(true, "");
}

const std::map<std::string, operation_t>& operations() {
    // Built once, on first use; op names must match exactly, set_drage_zone included.
    static const std::map<std::string, operation_t> table = {
        {"show", [](const call_t& call) { return show(call, window::show_t::show_normal); }},
        {"hide", [](const call_t& call) { return show(call, window::show_t::hide); }},
        {"set_rect", set_rect},
        {"set_drage_zone", set_drag_zone},
        {"browser_create", browser_create},
        {"browser_close", browser_close},
    };
    return table;
}

}  // namespace

std::string run_page_operation(main_frame_t& frame, window::handle_t window,
                               const std::string& browser_name, const std::string& text) {
    try {
        Json::Value request;
        std::string op;
        Json::Value param;
        // Text that fails to parse or is not an object leaves op empty, which no entry matches, so
        // the answer is "failed".
        if (Json::Reader().parse(text, request) && request.isObject()) {
            op = request.get("op", "").asString();
            param = request.get("param", Json::Value());
        }
        const auto found = operations().find(op);
        if (found == operations().end()) {
            return result(false, "failed");
        }
        // The op is checked first, so an unknown op with a zero window answers "failed", not
        // "win_h is null".
        if (window == 0) {
            return result(false, "win_h is null");
        }
        return found->second({frame, window, browser_name, param});
    } catch (const std::exception& e) {
        return result(false, e.what());
    } catch (...) {
        // Anything thrown that is not a std::exception has no message to pass on.
        return result(false, "failed");
    }
}

}  // namespace tovik::ui
