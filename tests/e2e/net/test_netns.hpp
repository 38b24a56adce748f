#pragma once
// A network namespace that a test makes for itself, joined to this one by a veth pair:
// traffic to its addresses never leaves the machine, and the namespace goes with the test.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test {

class test_netns_t {
public:
    // Why the machine cannot make one, or empty when it can.
    static std::string unavailable() {
        if (geteuid() != 0) {
            return "making a network namespace needs root";
        }
        if (std::system("ip -V >/dev/null 2>&1") != 0) {
            return "the ip program (iproute2) is missing";
        }
        return {};
    }

    // Host side <prefix>.1/29; addresses inside are <prefix>.2 and up, one per count.
    test_netns_t(const std::string& tag, int inside_count) {
        const int pid = static_cast<int>(getpid());
        name_ = "skv" + tag + std::to_string(pid);
        host_link_ = "v" + tag + std::to_string(pid) + "h";
        prefix_ = "10.213." + std::to_string(pid % 250) + ".";
        const std::string inside_link = "v" + tag + std::to_string(pid) + "n";
        ok_ = run("ip netns add " + name_) &&
              run("ip link add " + host_link_ + " type veth peer name " + inside_link) &&
              run("ip link set " + inside_link + " netns " + name_) &&
              run("ip addr add " + prefix_ + "1/29 dev " + host_link_) &&
              run("ip link set " + host_link_ + " up") && inside("ip link set lo up") &&
              inside("ip link set " + inside_link + " up");
        for (int i = 0; ok_ && i < inside_count; ++i) {
            ok_ = inside("ip addr add " + address(i) + "/29 dev " + inside_link);
        }
    }

    ~test_netns_t() {
        run("ip link del " + host_link_ + " 2>/dev/null");
        run("ip netns del " + name_ + " 2>/dev/null");
    }

    test_netns_t(const test_netns_t&) = delete;
    test_netns_t& operator=(const test_netns_t&) = delete;

    bool ok() const { return ok_; }
    std::string address(int i) const { return prefix_ + std::to_string(2 + i); }
    // An address of the namespace's subnet that nothing holds.
    std::string silent_address() const { return prefix_ + "6"; }

    // A command run inside the namespace.
    bool inside(const std::string& command) const {
        return run("ip netns exec " + name_ + " sh -c '" + command + "'");
    }

    // Runs fn on a thread that has joined the namespace; the sockets it makes live there.
    template <class F>
    bool in_namespace(F fn) const {
        bool joined = false;
        std::thread([&] {
            const int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            joined = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) {
                close(fd);
            }
            if (joined) {
                fn();
            }
        }).join();
        return joined;
    }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

    std::string name_;
    std::string host_link_;
    std::string prefix_;
    bool ok_ = false;
};

}  // namespace test
