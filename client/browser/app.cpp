#include "client/browser/app.hpp"

#include "foundation/config.hpp"

namespace tovik::browser {

std::vector<std::string> app_t::switches() const {
    std::vector<std::string> switches{"--disable-extensions", "--no-proxy-server",
                                      "--disable-gpu",        "--allow-running-insecure-content",
                                      "--lang=zh-CN",         "--accept-lang=zh-CN"};
    // Only "off" pins the scale; any other value follows the screen's.
    if (read_ini_value(L"config/config.ini", L"web", L"scale", L"off") == L"off") {
        switches.push_back("--force-device-scale-factor=1");
    }
    return switches;
}

}  // namespace tovik::browser
