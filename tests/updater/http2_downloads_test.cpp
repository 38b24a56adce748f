// Downloads from an HTTP/2 server on loopback (nghttpd over TLS): the transfers share one
// connection, several at once, instead of opening one connection each.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "tests/updater/http2_server.hpp"
#include "updater/downloads.hpp"
#include "updater/file_crc.hpp"

namespace {

TEST(Http2Downloads, TransfersShareOneConnectionSeveralAtOnce) {
    testing_support::temp_dir_t dir;
    testing_support::http2_server_t server(dir);
    constexpr int files = 16;
    std::vector<tovik::download_job_t> jobs;
    std::vector<std::uint32_t> crcs;
    for (int at = 0; at < files; ++at) {
        std::string name = "f" + std::to_string(at);
        std::string body(256 * 1024 + at, static_cast<char>('a' + at));
        dir.write("htdocs/" + name, body);
        crcs.push_back(tovik::crc32_of(body));
        jobs.push_back({tovik::utf8_to_wide(server.url(name)), dir.path() / ("got-" + name)});
    }
    tovik::transfer_limits_t limits;
    limits.parallel = 6;
    limits.low_speed_time = std::chrono::seconds(3);  // a stalled stream would show as a retry
    limits.trusted_certificates = server.certificate().string();
    std::map<std::size_t, tovik::download_outcome_t> outcomes;
    std::size_t in_flight = 0;
    std::size_t most_in_flight = 0;
    tovik::download_events_t events;
    events.started = [&](std::size_t) { most_in_flight = std::max(most_in_flight, ++in_flight); };
    events.finished = [&](std::size_t job, const tovik::download_outcome_t& outcome) {
        --in_flight;
        outcomes[job] = outcome;
        return outcome.ok;
    };
    tovik::download_files_in_parallel(jobs, events, limits);

    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(files));
    for (int at = 0; at < files; ++at) {
        EXPECT_TRUE(outcomes[at].ok) << at << " " << outcomes[at].error;
        EXPECT_EQ(outcomes[at].attempts, 1) << at;
        EXPECT_EQ(outcomes[at].crc, crcs[at]) << at;
        EXPECT_EQ(tovik::file_crc32(jobs[at].file), crcs[at]) << at;
    }
    // The frame log: "[id=<connection>] [<time>] recv HEADERS frame <... stream_id=<n>>" for
    // each request. Whether the server answers one stream before it reads the next request
    // depends on how the machine schedules it, so "several at once" is counted on our side.
    const std::string log = server.log();
    std::set<std::string> connections;
    int requests = 0;
    const std::regex request(R"(\[id=(\d+)\].*recv HEADERS frame)");
    for (std::sregex_iterator it(log.begin(), log.end(), request), end; it != end; ++it) {
        connections.insert((*it)[1]);
        ++requests;
    }
    EXPECT_EQ(requests, files);
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_GT(most_in_flight, 1u);
    EXPECT_LE(most_in_flight, limits.parallel);
}

}  // namespace
