#pragma once
// An update server on loopback for the updater's end-to-end tests: files by path, with the
// faults a real server shows (dying, cutting a body short).
#include <map>
#include <mutex>
#include <string>

#include "tests/net_http/scripted_server.hpp"

namespace testing_support {

class update_site_t {
public:
    update_site_t()
        : server_([this](const std::string& request, int) { return answer(request); }) {}

    void put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    // From this many requests on, connections close without an answer.
    void die_after(int requests) {
        std::lock_guard lock(mutex_);
        dies_after_ = requests;
    }
    // The file's answer announces its whole length but carries only half of it.
    void cut_short(const std::string& path) {
        std::lock_guard lock(mutex_);
        cut_short_ = path;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    test::scripted_reply_t answer(const std::string& request) {
        std::string path = request.substr(0, request.find("\r\n"));
        path = path.substr(path.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        std::lock_guard lock(mutex_);
        if (++requests_ > dies_after_) {
            return {{}, {}, true};
        }
        auto found = files_.find(path);
        if (found == files_.end()) {
            return {test::scripted_server_t::answer(404, "Not Found", "")};
        }
        std::string reply = test::scripted_server_t::answer(200, "OK", found->second);
        if (path == cut_short_) {
            reply.resize(reply.size() - found->second.size() / 2);
        }
        return {reply};
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    int requests_ = 0;
    int dies_after_ = 1 << 30;
    std::string cut_short_;
    // Last, so that its thread stops before the table goes.
    test::scripted_server_t server_;
};

}  // namespace testing_support
