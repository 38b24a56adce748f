/*
 * host() hands out a browser_host_t whose three callables capture this, so the recorder must
 * outlive every copy of it. Each callable takes mutex_ before touching the recorder. A script for
 * a frame missing from frames, or for a name missing from browsers, gets false and leaves no
 * record, while every report line is kept. Tests read the public vectors afterwards to check what
 * ran.
 */
#pragma once
// A browser host that records the scripts it is asked to run and the lines it reports.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/api/browser_host.hpp"

namespace testing_support {

struct frame_script_t {
    std::int32_t browser_id;
    std::int64_t frame_id;
    std::string script;
    bool operator==(const frame_script_t&) const = default;
};

class recording_host_t {
public:
    // Frames and browser names that exist; everything else has vanished.
    std::set<std::pair<std::int32_t, std::int64_t>> frames;
    std::set<std::string> browsers;

    std::vector<frame_script_t> frame_scripts;
    // Pairs of browser name and script, in the order they ran.
    std::vector<std::pair<std::string, std::string>> page_scripts;
    std::vector<std::string> reports;

    tovik::browser_host_t host() {
        tovik::browser_host_t host;
        host.run_in_frame = [this](std::int32_t browser, std::int64_t frame,
                                   const std::string& script) {
            std::lock_guard lock(mutex_);
            if (!frames.contains({browser, frame})) {
                return false;
            }
            frame_scripts.push_back({browser, frame, script});
            return true;
        };
        host.run_in_main_frame = [this](const std::string& name, const std::string& script) {
            std::lock_guard lock(mutex_);
            if (!browsers.contains(name)) {
                return false;
            }
            page_scripts.emplace_back(name, script);
            return true;
        };
        host.report = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            reports.push_back(line);
        };
        return host;
    }

private:
    std::mutex mutex_;
};

}  // namespace testing_support
