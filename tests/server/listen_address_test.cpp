/*
 * Checks that the page server listens on loopback unless config/config.ini turns listening on all
 * addresses on. Each case points the executable folder at a fresh temporary directory and compares
 * the address reported by configured_listen_address with the one a running local_server_t actually
 * binds on a free port. The server runs start on its own thread, and the test waits for
 * on_listening, reads the bound address, then stops the server and joins the thread.
 */
#include "client/server/listen_address.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "client/server/local_server.hpp"
#include "foundation/exe_dir.hpp"
#include "tests/server/server_fixture.hpp"
#include "tests/support/listening_address.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

struct listen_case_t {
    const char* name;
    const char* config;  // config/config.ini, none when empty
    const char* address;
};

class page_server_address : public ::testing::TestWithParam<listen_case_t> {};

// Other machines on the network reach the page server only when the operator asks for it.
TEST_P(page_server_address, follows_the_setting) {
    testing_support::temp_dir_t dir;
    tovik::set_exe_dir(dir.path());
    // An empty config string means no file is written, so the default applies.
    if (*GetParam().config != '\0') {
        dir.write("config/config.ini", GetParam().config);
    }
    EXPECT_EQ(tovik::server::configured_listen_address(), GetParam().address);

    tovik::local_server_t::options_t options;
    options.log = [](logger::level_t, const std::string&) {};
    options.document_root = dir.path();
    // The on_listening callback runs on the server thread, so the mutex guards the flag that the
    // polling lambda reads.
    bool listening = false;
    std::mutex mutex;
    options.on_listening = [&] {
        std::lock_guard lock(mutex);
        listening = true;
    };
    tovik::local_server_t server(options);
    const int port = test::unused_port();
    // start serves on this thread until stop is called.
    std::thread thread([&] { server.start(std::to_string(port)); });
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return listening;
    }));
    EXPECT_EQ(testing_support::listening_address(static_cast<std::uint16_t>(port)),
              GetParam().address);
    server.stop();
    thread.join();
}

INSTANTIATE_TEST_SUITE_P(
    settings, page_server_address,
    ::testing::Values(listen_case_t{"no_file", "", "127.0.0.1"},
                      listen_case_t{"off", "[net]\nlisten_all=off\n", "127.0.0.1"},
                      listen_case_t{"not_on", "[net]\nlisten_all=yes\n", "127.0.0.1"},
                      listen_case_t{"on", "[net]\nlisten_all=on\n", "0.0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
