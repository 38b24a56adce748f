/*
 * Carries out the pages' file commands. These write a desktop launcher for this very program, set
 * the wallpaper through the injected setter, accept download requests and report whether a path
 * exists. Each command parses its JSON parameters and answers through make_result, turning parse
 * errors into a failure envelope. The shortcut path checks every text before touching the disk,
 * builds the launcher from the running executable, and refuses to replace anything except a
 * launcher it wrote earlier. It then writes the file and marks it executable.
 */
#include "client/api/file_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "client/api/command_params.hpp"
#include "client/api/desktop_launcher.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/command_line.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

std::string failure_text(const char* operation, int code) {
    // Example: ("create_desk_shortcut", 17) gives "tovik::base_api_t::impl::create_desk_shortcut
    // fail,code=17".
    return std::string("tovik::base_api_t::impl::") + operation +
           " fail,code=" + std::to_string(code);
}

// NUL cuts a name short where the system reads it; line breaks and other controls forge lines
// of the launcher.
bool has_control_character(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and DEL count; bytes of 0x80 and above, as in UTF-8 names, pass.
        return byte < 0x20 || byte == 0x7F;
    });
}

// 0 when the launcher may be written at file: nothing is there, or a launcher of this very
// program that an earlier call wrote. Anything else stays untouched.
int launcher_file_free(const std::filesystem::path& file, const std::string& program) {
    std::error_code error;
    // symlink_status looks at the name itself, so a symlink there is a non-regular file and counts
    // as taken rather than being followed.
    const auto status = std::filesystem::symlink_status(file, error);
    // Missing is checked before the error, so a file that is not there always counts as free.
    if (status.type() == std::filesystem::file_type::not_found) {
        return 0;
    }
    if (error) {
        return error.value();
    }
    // A regular file is reused only when its text reads as a launcher of this same program;
    // anything else, including a directory or a foreign launcher, gives EEXIST.
    if (status.type() != std::filesystem::file_type::regular ||
        !is_launcher_of(read_whole_file(file), program)) {
        return EEXIST;
    }
    return 0;
}

}  // namespace

file_commands_t::file_commands_t(setup_t setup) : setup_(std::move(setup)) {}

std::string file_commands_t::create_desk_shortcut(const std::string& params) {
    Json::Value object;
    desktop_launcher_t launcher;
    std::string folder;
    std::string name;
    std::string parameters;
    bool unsafe = false;
    try {
        // Bad JSON and any exception from member_text both end in the catch below, which answers
        // with the raw params.
        if (!parse_params(params, object)) {
            throw std::invalid_argument("not a JSON object");
        }
        folder = member_text(object, "lnk_file_dir");
        name = member_text(object, "lnk_file_name");
        launcher.icon = member_text(object, "exc_file_path");
        // Read, as the pages send it, but never used.
        const std::string icon_file = member_text(object, "ico_file");
        launcher.comment = member_text(object, "lnk_desc");
        parameters = member_text(object, "exc_params");
        // All six texts are checked, including icon_file, so a control character in any of them
        // rejects the request.
        for (const std::string* text : std::initializer_list<const std::string*>{
                 &folder, &name, &launcher.icon, &icon_file, &launcher.comment, &parameters}) {
            unsafe = unsafe || has_control_character(*text);
        }
    } catch (const std::exception&) {
        return make_result(-1, "tovik::base_api_t::create_desk_shortcut" + params, "", true);
    }
    if (folder.empty()) {
        return make_result(-1, "lnk file dir is empty!", "fail", true);
    }
    // A shortcut that was not written must not be reported as made.
    if (name.empty()) {
        return make_result(-1, failure_text("create_desk_shortcut", ENOENT), "", true);
    }
    // The name is one file in the chosen folder, never a path leading elsewhere.
    if (unsafe || name.find('/') != std::string::npos) {
        return make_result(-1, failure_text("create_desk_shortcut", EINVAL), "", true);
    }
    // A word in the program's place comes first, so the parameters split by the same quoting rules
    // as a command line.
    for (const auto& argument : split_command_line(utf8_to_wide("command " + parameters))) {
        launcher.arguments.push_back(wide_to_utf8(argument));
    }
    std::error_code error;
    // The launcher runs the executable this process was started from. A failed read leaves the
    // path empty.
    launcher.program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // Example: "Game.lnk" and "Game" both map to folder/"Game.desktop".
    const std::filesystem::path file = launcher_path(folder, name);
    // The check comes before the write, so an existing foreign file is never overwritten.
    if (const int taken = launcher_file_free(file, launcher.program); taken != 0) {
        return make_result(-1, failure_text("create_desk_shortcut", taken), "", true);
    }
    // The shown name is the file's stem, "Game" for "Game.desktop".
    launcher.name = file.stem().string();
    if (!write_whole_file(file, desktop_entry_text(launcher))) {
        // errno is read at once, while it still holds the cause of the failed write.
        return make_result(-1, failure_text("create_desk_shortcut", errno), "", true);
    }
    // Desktops run only launchers marked executable.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, error);
    return make_result(0, "fail", "fail", true);
}

std::string file_commands_t::create_desk_image(const std::string& params) {
    Json::Value object;
    std::string image;
    try {
        if (!parse_params(params, object)) {
            throw std::invalid_argument("not a JSON object");
        }
        image = member_text(object, "image_file");
    } catch (const std::exception&) {
        return make_result(-1, "tovik::base_api_t::create_desk_image" + params, "", true);
    }
    // A setup with no setter answers ENOSYS instead of calling an empty function.
    const int code = setup_.set_wallpaper ? setup_.set_wallpaper(image) : ENOSYS;
    if (code != 0) {
        return make_result(-1, failure_text("create_desk_image", code), "", true);
    }
    return make_result(0, "fail", "fail", true);
}

std::string file_commands_t::download_file(const std::string& params) {
    Json::Value object;
    try {
        if (!parse_params(params, object)) {
            throw std::invalid_argument("not a JSON object");
        }
        // The members are only read, so a request that member_text rejects gets the failure
        // envelope; any other request is answered with success.
        for (const char* key : {"url", "sub_dir", "file_name"}) {
            member_text(object, key);
        }
    } catch (const std::exception&) {
        return make_result(-1, "tovik::base_api_t::download_file" + params, "", true);
    }
    return make_result(0, "", "", true);
}

std::string file_commands_t::is_file_exist(const std::string& params) {
    Json::Value object;
    std::string path;
    try {
        if (!parse_params(params, object)) {
            throw std::invalid_argument("not a JSON object");
        }
        path = member_text(object, "file_path");
    } catch (const std::exception&) {
        return make_result(-1, "parse json fail", "parse json exception", false);
    }
    std::error_code error;
    // status follows symlinks, so a link whose target is gone reports not existing.
    const auto type = std::filesystem::status(to_path(utf8_to_wide(path)), error).type();
    if (type == std::filesystem::file_type::not_found ||
        type == std::filesystem::file_type::unknown || type == std::filesystem::file_type::none) {
        return make_result(-1, "", "not exist", false);
    }
    return make_result(0, "", "", false);
}

}  // namespace tovik
