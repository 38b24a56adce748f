// Updates whose manifest and files come over HTTP/2 from nghttpd on loopback: many files on
// one multiplexed connection, round after round. Every file must arrive whole on its first
// request; a stream the transfer library leaves unread would wait for the low-speed limit and
// show as a second request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "tests/updater/http2_server.hpp"
#include "updater/auto_updater.hpp"

namespace {

namespace fs = std::filesystem;

// How often text occurs in the frame log.
int count_in(const std::string& log, const std::string& text) {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Http2Update, ManyFilesArriveOnTheirFirstRequestRoundAfterRound) {
    testing_support::temp_dir_t site;
    testing_support::http2_server_t server(site);
    // The last streams of a busy connection were the ones left unread: many files, each large
    // enough to keep several streams busy at once.
    constexpr int files = 64;
    constexpr int rounds = 4;
    std::vector<testing_support::manifest_line_t> lines;
    std::vector<std::string> crcs;
    for (int number = 0; number < files; ++number) {
        const std::string name = "f" + std::to_string(number);
        std::string content((1 << 20) + number, '\0');
        for (std::size_t at = 0; at < content.size(); ++at) {
            content[at] = static_cast<char>(number * 13 + at * 5 + at / 509);
        }
        site.write("htdocs/files/" + name, content);
        crcs.push_back(testing_support::crc_hex(content));
        lines.push_back({"%root%\\data\\" + name, server.url("files/" + name), crcs.back()});
    }
    site.write("htdocs/latest.xml", testing_support::manifest_text(lines));

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        testing_support::temp_dir_t install;
        tovik::transfer_limits_t limits;
        limits.low_speed_time = std::chrono::seconds(3);  // a stall ends the attempt soon
        limits.trusted_certificates = server.certificate().string();
        tovik::update_system_t machine = tovik::machine_update_system(limits);
        machine.folders.root = tovik::utf8_to_wide(install.path().string()) + L"/";
        testing_support::log_record_t log;
        tovik::auto_updater_t run(log.fn(), {}, machine);
        auto entries = run.get_file_list(L"", tovik::utf8_to_wide(server.url("latest.xml")));
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(files));
        ASSERT_TRUE(run.download_files(entries));
        ASSERT_TRUE(run.replace_files(entries));
        for (int number = 0; number < files; ++number) {
            const fs::path file = install.path() / ("data/f" + std::to_string(number));
            const std::string content = testing_support::read_file(file);
            EXPECT_EQ(content.size(), static_cast<std::size_t>((1 << 20) + number)) << file;
            EXPECT_EQ(testing_support::crc_hex(content), crcs[number]) << file;
        }
    }
    // One request per manifest and per file in every round: no attempt was given up.
    EXPECT_EQ(count_in(server.log(), "recv HEADERS frame"), rounds * (files + 1));
}

}  // namespace
