#include "platform/engine/chromium_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"

namespace {

TEST(chromium_process, the_browser_inherits_its_pipes_and_nothing_else) {
    // Descriptors a careless part of the client might hold without close-on-exec.
    const int file = open("/dev/null", O_RDONLY);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_GE(file, 0);

    std::mutex mutex;
    std::vector<std::string> lines;
    engine::chromium_process_t process;
    ASSERT_TRUE(process.start(
        DESCRIPTOR_LISTING_BROWSER, {},
        [&](logger::level_t, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        },
        [](std::string) {}));
    const std::string expected = "chromium: descriptors: 0 1 2 3 4";
    const bool listed = testing_support::eventually([&] {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.rfind("chromium: descriptors:", 0) == 0) {
                return true;
            }
        }
        return false;
    });
    process.stop(std::chrono::seconds(5));
    close(file);
    close(listener);
    ASSERT_TRUE(listed);
    std::lock_guard lock(mutex);
    for (const auto& line : lines) {
        if (line.rfind("chromium: descriptors:", 0) == 0) {
            EXPECT_EQ(line, expected);
        }
    }
}

}  // namespace
