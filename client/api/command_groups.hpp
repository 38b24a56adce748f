#pragma once
// The groups of commands the command table binds its rows to. A group left null has its rows
// left out, so a test registers only the group it constructed.
namespace tovik {

class page_commands_t;
class local_data_commands_t;
class launch_commands_t;
class query_commands_t;
class file_commands_t;
class player_commands_t;
class ping_commands_t;

struct command_groups_t {
    page_commands_t* page = nullptr;
    local_data_commands_t* local_data = nullptr;
    launch_commands_t* launch = nullptr;
    query_commands_t* queries = nullptr;
    file_commands_t* files = nullptr;
    player_commands_t* player = nullptr;
    ping_commands_t* ping = nullptr;
};

}  // namespace tovik
