/*
 * Builds the table of page-window commands, each a function from a parameter text to a result
 * text. Every entry except query_index_url is wrapped by guarded, so a thrown std::exception
 * becomes a -1 answer. Parameters are parsed on the command thread, and the work is handed to
 * main_frame_t through the window system's call, except for to_browser, which calls the frame
 * directly. The table keeps a reference to frame, so frame must outlive it.
 */
#include "client/ui/window_commands.hpp"

#include <exception>
#include <string>
#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/result_envelope.hpp"

namespace tovik::ui {
namespace {

// Text that is not a JSON object reads as an empty one: every key takes its default.
Json::Value params_object(const std::string& params) {
    Json::Value object;
    if (!parse_params(params, object)) {
        return Json::Value(Json::objectValue);
    }
    return object;
}

// Absent or null reads 0; a text, array or object throws.
int member_int(const Json::Value& object, const char* key) {
    // A number is truncated and true reads as 1: {"width": 300.7} gives 300.
    return object.get(key, 0).asInt();
}
bool member_bool(const Json::Value& object, const char* key) {
    // A number counts as true when it is not zero, so "osr": 1 reads true; a text throws, as in
    // member_int.
    return object.get(key, false).asBool();
}

std::string success() {
    return make_result(0, "", "", false);
}

// Runs the command; a failure answers code -1 with the handler's name before its text.
command_fn_t guarded(const char* handler_name, command_fn_t operation) {
    // handler_name is kept as a pointer, so it must be text that lives as long as the table, as
    // the literals here do. Exceptions not derived from std::exception are not caught.
    return [handler_name, operation = std::move(operation)](const std::string& params) {
        try {
            return operation(params);
        } catch (const std::exception& e) {
            // The name and the message are joined with no separator between them.
            return make_result(-1, std::string(handler_name) + e.what(), "", false);
        }
    };
}

// A command that names one page window and acts on it on the window thread.
command_fn_t on_page(main_frame_t& frame, const char* handler_name,
                     void (main_frame_t::*operation)(const std::string&)) {
    return guarded(handler_name, [&frame, operation](const std::string& params) {
        const std::string wnd_id = member_text(params_object(params), "wnd_id");
        // wnd_id is taken by reference, which holds only while call runs the lambda before it
        // returns.
        frame.windows().call([&] { (frame.*operation)(wnd_id); });
        return success();
    });
}

page_request_t page_request(const Json::Value& object) {
    // A missing number reads 0 and a missing flag reads false. A width given as text throws, so
    // the whole command answers -1.
    page_request_t request;
    request.title = member_text(object, "title");
    request.wnd_id = member_text(object, "wnd_id");
    request.url = member_text(object, "url");
    request.location = member_text(object, "location");
    request.width = member_int(object, "width");
    request.height = member_int(object, "height");
    request.osr = member_bool(object, "osr");
    request.is_top = member_bool(object, "is_top");
    request.is_taskbar_ico = member_bool(object, "is_taskbar_ico");
    request.is_resizing = member_bool(object, "is_resizing");
    request.is_fullscreen = member_bool(object, "is_fullscreen");
    return request;
}

}  // namespace

outside_commands_t window_commands(main_frame_t& frame) {
    outside_commands_t commands;
    commands["pop_wnd"] =
        guarded("CMainFrame::handler_web_single_page", [&frame](const std::string& params) {
            const page_request_t request = page_request(params_object(params));
            // The request is built here on the command thread and handed over whole.
            frame.windows().call([&] { frame.pop_wnd(request); });
            return success();
        });
    commands["close_pop_wnd"] =
        guarded("CMainFrame::handler_show_web_single_page", [&frame](const std::string& params) {
            const std::string wnd_id = member_text(params_object(params), "wnd_id");
            frame.windows().call([&] { frame.close_page(wnd_id); });
            // "index" quits the client and answers nothing.
            return wnd_id == "index" ? std::string() : success();
        });
    // close_pop_wnd and show_pop_wnd share one handler name, so their failures read alike.
    commands["show_pop_wnd"] =
        guarded("CMainFrame::handler_show_web_single_page", [&frame](const std::string& params) {
            const Json::Value object = params_object(params);
            const std::string wnd_id = member_text(object, "wnd_id");
            const bool is_top = member_bool(object, "is_top");
            frame.windows().call([&] { frame.show_page(wnd_id, is_top); });
            return success();
        });
    commands["hide_pop_wnd"] =
        on_page(frame, "CMainFrame::handler_hide_single_page", &main_frame_t::hide_page);
    commands["show_minsized"] = on_page(frame, "CMainFrame::handler_show_minsized_single_page",
                                        &main_frame_t::minimize_page);
    commands["show_maxsized"] = on_page(frame, "CMainFrame::handler_show_maxsized_single_page",
                                        &main_frame_t::maximize_page);
    commands["show_restore"] =
        on_page(frame, "CMainFrame::handler_show_restore_single_page", &main_frame_t::restore_page);
    commands["drag_wnd"] =
        guarded("CMainFrame::handler_drag_area", [&frame](const std::string& params) {
            const Json::Value object = params_object(params);
            const std::string wnd_id = member_text(object, "wnd_id");
            // "w" and "h" are the right and bottom edges, not a width and a height.
            const window::rect_t zone{member_int(object, "x"), member_int(object, "y"),
                                      member_int(object, "w"), member_int(object, "h")};
            // Example: {"x": 0, "y": 0, "w": 800, "h": 40} makes a zone 800 wide and 40 tall along
            // the window's top edge.
            frame.windows().call([&] { frame.set_drag_zone(wnd_id, zone); });
            return success();
        });
    commands["to_browser"] = guarded("CMainFrame::to_browser", [&frame](const std::string& params) {
        const Json::Value object = params_object(params);
        // content goes to the page named by wnd_id unchanged; neither text is checked here.
        frame.to_browser(member_text(object, "wnd_id"), member_text(object, "content"));
        return success();
    });
    commands["lock_screen"] = on_page(frame, "CMainFrame::lock_screen", &main_frame_t::lock_page);
    commands["unlock_screen"] =
        on_page(frame, "CMainFrame::unlock_screen", &main_frame_t::unlock_page);
    // Nothing in the client assigns the index page's URL: it answers empty.
    commands["query_index_url"] = [](const std::string&) { return std::string(); };
    return commands;
}

}  // namespace tovik::ui
