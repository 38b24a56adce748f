/*
 * Supplies the page command to_browser. If a browser is found under wnd_id, the command passes the
 * content text to that browser's page function to_browser. Parameters that do not parse, an
 * unknown window and a member of the wrong kind all send nothing, and the answer is then still the
 * empty envelope with code 0.
 */
#include "client/app/page_commands.hpp"

#include "client/api/command_params.hpp"
#include "client/api/page_push.hpp"
#include "client/api/result_envelope.hpp"

namespace tovik::app {

outside_commands_t page_commands(browser::web_t& web) {
    outside_commands_t commands;
    commands["to_browser"] = [&web](const std::string& params) {
        Json::Value object;
        try {
            if (parse_params(params, object)) {
                const std::string wnd_id = member_text(object, "wnd_id");
                if (web.find_browser(wnd_id) != 0) {
                    call_page_function(web.browser_host(), wnd_id, "to_browser",
                                       member_text(object, "content"));
                }
            }
        } catch (const std::exception&) {
            // A member of the wrong kind pushes nothing; the answer stays the same.
        }
        return make_result(0, "", "", false);
    };
    return commands;
}

}  // namespace tovik::app
