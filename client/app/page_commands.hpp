#pragma once
// Commands the client answers outside the command API object, for the pages it has opened.
#include "client/api/command_table.hpp"
#include "client/browser/web.hpp"

namespace tovik::app {

// to_browser: {"wnd_id","content"} calls the page function "to_browser" with the content in the
// page of that identifier; unknown identifiers push nothing. Answers code 0 in every case.
outside_commands_t page_commands(browser::web_t& web);

}  // namespace tovik::app
