/*
 * Tests the parallel downloader and the capped manifest fetch against a local file server that can
 * trickle, stall, cut, change or endlessly stream its answers. Each test registers bodies on the
 * server, runs download_files_in_parallel, mostly through the fixture's download helper, then
 * checks each path's outcome, the written file, its CRC and the requests the server recorded. The
 * event callbacks fill the fixture's started list and the outcome map, and the finished callback's
 * return value tells the downloader whether to go on with the remaining jobs.
 */
#include "updater/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "foundation/text_conversion.hpp"
#include "net/http_error.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/file_server.hpp"
#include "updater/file_crc.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::file_server_t;
using testing_support::served_file_t;

// Small enough that every fault ends within a second or two.
tovik::transfer_limits_t quick_limits() {
    // The manifest cap of 64 KiB is the 65536 in ManifestsAreCapped's expected message, and four
    // parallel transfers is the bound ManyFilesArriveWhole checks.
    tovik::transfer_limits_t limits;
    limits.connect_timeout = std::chrono::seconds(5);
    limits.low_speed_bytes = 200;
    limits.low_speed_time = std::chrono::seconds(1);
    limits.manifest_deadline = std::chrono::seconds(20);
    limits.file_deadline = std::chrono::seconds(20);
    limits.manifest_cap = 64 * 1024;
    limits.parallel = 4;
    return limits;
}

// Byte at is seed + 7*at + at/251, truncated to char; the at/251 term shifts the sequence so it
// does not simply repeat every 256 bytes, and different seeds give different bodies, so a body
// written to the wrong file or offset shows up.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>(seed + at * 7 + at / 251);
    }
    return bytes;
}

// Built from the library's own timeout error, so the tests compare against whatever text it
// produces instead of a hard-coded message.
std::string timeout_text() {
    return http::http_error_t::from_system_error(http::error_code::timeout).message();
}

class Downloads : public testing::Test {
protected:
    // The parts of a download outcome each test inspects, stored per path.
    struct ended_t {
        bool ok = false;
        std::string error;
        std::uint32_t crc = 0;
    };

    // Downloads the paths into files named after their position; the outcome of each by path.
    std::map<std::string, ended_t> download(const std::vector<std::string>& paths,
                                            const tovik::transfer_limits_t& limits,
                                            bool stop_at_failure = true) {
        std::vector<tovik::download_job_t> jobs;
        // Job at writes to f<at>, so content(at) reads back the body fetched for paths[at].
        for (std::size_t at = 0; at < paths.size(); ++at) {
            jobs.push_back({tovik::utf8_to_wide(server.url(paths[at])), file(at)});
        }
        std::map<std::string, ended_t> outcomes;
        tovik::download_events_t events;
        // Records paths in the order their downloads begin; TheFirstFailureStopsTheRest compares
        // its size with the job count.
        events.started = [&](std::size_t job) { started.push_back(paths[job]); };
        events.finished = [&](std::size_t job, const tovik::download_outcome_t& outcome) {
            outcomes[paths[job]] = {outcome.ok, outcome.error, outcome.crc};
            // Returning false after a failure asks the downloader to start no more jobs; with
            // stop_at_failure false every job runs to its end so each outcome can be checked.
            return outcome.ok || !stop_at_failure;
        };
        tovik::download_files_in_parallel(jobs, events, limits);
        return outcomes;
    }

    fs::path file(std::size_t at) const { return dir.path() / ("f" + std::to_string(at)); }
    std::string content(std::size_t at) const { return dir.read("f" + std::to_string(at)); }

    file_server_t server;
    testing_support::temp_dir_t dir;
    std::vector<std::string> started;
};

TEST_F(Downloads, ManyFilesArriveWhole) {
    std::vector<std::string> paths;
    std::vector<std::string> bodies;
    for (int at = 0; at < 12; ++at) {
        paths.push_back("/f" + std::to_string(at));
        // Sizes differ by 4099 bytes per file, so no two bodies are the same length.
        bodies.push_back(pattern(100 * 1024 + at * 4099, static_cast<char>(at)));
        // slow enough that transfers overlap
        served_file_t served{bodies.back()};
        served.trickle = std::chrono::milliseconds(20);
        served.trickle_piece = 16 * 1024;
        server.put(paths.back(), served);
    }
    // A zero-length body must still end ok, with the CRC of an empty string and an empty file.
    server.put("/empty", {""});
    paths.push_back("/empty");
    bodies.emplace_back();
    auto outcomes = download(paths, quick_limits());
    ASSERT_EQ(outcomes.size(), paths.size());
    for (std::size_t at = 0; at < paths.size(); ++at) {
        EXPECT_TRUE(outcomes[paths[at]].ok) << paths[at] << outcomes[paths[at]].error;
        EXPECT_EQ(outcomes[paths[at]].crc, tovik::crc32_of(bodies[at])) << paths[at];
        EXPECT_EQ(content(at), bodies[at]) << paths[at];
        // One request per path: healthy transfers are never retried.
        EXPECT_EQ(server.requests(paths[at]).size(), 1u) << paths[at];
    }
    // several at once, never more connections than allowed
    EXPECT_GT(server.most_connections_at_once(), 1);
    EXPECT_LE(server.most_connections_at_once(), 4);
}

TEST_F(Downloads, AnAnswerCutHalfWayIsContinuedWithARangeRequest) {
    std::string body = pattern(300 * 1024, 'r');
    served_file_t served{body};
    // Only the first answer is cut; the expected Range start of body.size()/2 shows the cut
    // happens half way.
    served.cut_answers = 1;
    server.put("/cut", served);
    auto outcomes = download({"/cut"}, quick_limits());
    EXPECT_TRUE(outcomes["/cut"].ok) << outcomes["/cut"].error;
    EXPECT_EQ(content(0), body);
    EXPECT_EQ(outcomes["/cut"].crc, tovik::crc32_of(body));
    auto requests = server.requests("/cut");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(file_server_t::header(requests[0], "Range"), "");
    EXPECT_EQ(file_server_t::header(requests[1], "Range"),
              "bytes=" + std::to_string(body.size() / 2) + "-");
    // If-Range carries the served version tag, so a changed file gets the whole new body instead
    // of a wrong tail.
    EXPECT_EQ(file_server_t::header(requests[1], "If-Range"), "\"v1\"");
}

TEST_F(Downloads, AServerWithoutRangesGetsAFreshRequest) {
    std::string body = pattern(200 * 1024, 'n');
    served_file_t served{body};
    // Without range support, two cut answers mean three full requests, and the content still
    // matches, so each retry writes the file from its start.
    served.ranges = false;
    served.cut_answers = 2;
    server.put("/plain", served);
    auto outcomes = download({"/plain"}, quick_limits());
    EXPECT_TRUE(outcomes["/plain"].ok) << outcomes["/plain"].error;
    EXPECT_EQ(content(0), body);
    auto requests = server.requests("/plain");
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(file_server_t::header(request, "Range"), "");
    }
}

TEST_F(Downloads, AFileChangedBetweenAttemptsStartsOver) {
    // The first answer is cut and the file changes after it: the range request names the old
    // version, so the server answers with the whole new body.
    std::string old_body = pattern(200 * 1024, 'o');
    std::string new_body = pattern(150 * 1024, 'x');
    served_file_t served{old_body};
    served.cut_answers = 1;
    served.changes_to = new_body;
    server.put("/changing", served);
    auto outcomes = download({"/changing"}, quick_limits());
    EXPECT_TRUE(outcomes["/changing"].ok) << outcomes["/changing"].error;
    // The new body is 150 KiB and the old 200 KiB, so equality also proves no old bytes remain
    // past the new end.
    EXPECT_EQ(content(0), new_body);
    EXPECT_EQ(outcomes["/changing"].crc, tovik::crc32_of(new_body));
    auto requests = server.requests("/changing");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(file_server_t::header(requests[1], "If-Range"), "\"v1\"");
}

TEST_F(Downloads, EndlessAndSlowAnswersEndWithinTheirLimits) {
    served_file_t trickle{pattern(4096, 't')};
    trickle.trickle = std::chrono::milliseconds(300);
    served_file_t stall{pattern(4096, 's')};
    stall.stall = true;
    served_file_t endless;
    endless.endless = true;
    server.put("/trickle", trickle);
    server.put("/stall", stall);
    server.put("/endless", endless);
    auto limits = quick_limits();
    // 8u << 20 is 8388608, the number in the expected error text.
    limits.file_cap = 8u << 20;
    // false keeps all three jobs running so every fault is seen.
    auto outcomes = download({"/trickle", "/stall", "/endless"}, limits, false);
    // too slow or silent: every attempt times out, three in all
    for (const char* path : {"/trickle", "/stall"}) {
        EXPECT_FALSE(outcomes[path].ok) << path;
        EXPECT_EQ(outcomes[path].error, timeout_text()) << path;
        EXPECT_EQ(server.requests(path).size(), 3u) << path;
    }
    // too large: refused at once, no second attempt
    EXPECT_FALSE(outcomes["/endless"].ok);
    EXPECT_EQ(outcomes["/endless"].error, "answer larger than 8388608 bytes");
    EXPECT_EQ(server.requests("/endless").size(), 1u);
}

TEST_F(Downloads, AnAttemptEndsAtItsDeadlineWhateverArrives) {
    served_file_t endless;
    endless.endless = true;
    server.put("/endless", endless);
    auto limits = quick_limits();
    // The endless body streams fast enough to pass the speed check, so only the 300 ms deadline
    // ends each attempt, which counts as a timeout and is retried.
    limits.file_deadline = std::chrono::milliseconds(300);
    auto outcomes = download({"/endless"}, limits);
    EXPECT_FALSE(outcomes["/endless"].ok);
    EXPECT_EQ(outcomes["/endless"].error, timeout_text());
    EXPECT_EQ(server.requests("/endless").size(), 3u);
}

// Files trickling fast enough for each attempt's speed limit, but far slower than the whole
// update's pace, end at its deadline; a large file that comes at a good pace has the time its
// size needs, however short the grace.
TEST_F(Downloads, TheWholeUpdateEndsAtADeadlineThatScalesWithItsSize) {
    // 512-byte pieces every 10 ms pass the 200-byte speed limit easily, yet 64 KiB takes about
    // 1.28 s per file.
    served_file_t trickle{pattern(64 * 1024, 't')};
    trickle.trickle = std::chrono::milliseconds(10);
    trickle.trickle_piece = 512;
    server.put("/t1", trickle);
    server.put("/t2", trickle);
    auto limits = quick_limits();
    // At 1 MiB per second, 128 KiB accounts for about 0.125 s, so with a 300 ms grace the update
    // ends long before either trickle does, and neither is retried.
    limits.update_grace = std::chrono::milliseconds(300);
    limits.update_rate = 1 << 20;
    auto outcomes = download({"/t1", "/t2"}, limits, false);
    for (const char* path : {"/t1", "/t2"}) {
        EXPECT_FALSE(outcomes[path].ok) << path;
        EXPECT_EQ(outcomes[path].error, "update deadline passed") << path;
        EXPECT_EQ(server.requests(path).size(), 1u) << path;
    }

    served_file_t large;
    // 32 MiB at 4 MiB per second earns about 8 s from its size alone, enough over loopback even
    // with no grace.
    large.generated = 32u << 20;
    server.put("/large", large);
    limits.update_grace = std::chrono::milliseconds(0);
    limits.update_rate = 4 << 20;
    outcomes = download({"/large"}, limits);
    EXPECT_TRUE(outcomes["/large"].ok) << outcomes["/large"].error;
}

TEST_F(Downloads, TheFirstFailureStopsTheRest) {
    std::vector<std::string> paths;
    for (int at = 0; at < 20; ++at) {
        paths.push_back("/s" + std::to_string(at));
        served_file_t slow{pattern(2000, 'q')};
        slow.trickle = std::chrono::milliseconds(1);
        server.put(paths.back(), slow);
    }
    // Placed second, the missing file fails while only the first few transfers have started.
    paths.insert(paths.begin() + 1, "/missing");
    auto limits = quick_limits();
    auto outcomes = download(paths, limits);
    EXPECT_FALSE(outcomes["/missing"].ok);
    EXPECT_EQ(outcomes["/missing"].error, "404 Not Found");
    // A 404 is retried like any other failure before the job is given up.
    EXPECT_EQ(server.requests("/missing").size(), 3u);
    // nothing started after the failure beyond the ones already running
    EXPECT_LT(started.size(), paths.size());
    // Outcomes arrive only for jobs that started, and not all 21 did.
    EXPECT_LE(outcomes.size(), started.size());
}

TEST_F(Downloads, AFullDiskFailsTheFileWithoutRetrying) {
    server.put("/big", {pattern(1 << 20, 'd')});
    // Every write to /dev/full fails with errno 28 (no space on Linux); the error text carries
    // that number, and the job is not retried.
    std::vector<tovik::download_job_t> jobs{{tovik::utf8_to_wide(server.url("/big")), "/dev/full"}};
    tovik::download_outcome_t result;
    tovik::download_files_in_parallel(jobs,
                                      {[](std::size_t) {},
                                       [&](std::size_t, const tovik::download_outcome_t& outcome) {
                                           result = outcome;
                                           return true;
                                       }},
                                      quick_limits());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "write file error[28]");
    EXPECT_EQ(server.requests("/big").size(), 1u);
}

TEST_F(Downloads, ManifestsAreCapped) {
    served_file_t endless;
    endless.endless = true;
    server.put("/endless.xml", endless);
    server.put("/m.xml", {"<filelist/>"});
    auto limits = quick_limits();
    // A body under the cap comes back whole as bytes.
    auto body = tovik::fetch_capped(tovik::utf8_to_wide(server.url("/m.xml")), limits);
    EXPECT_EQ(std::string(body.begin(), body.end()), "<filelist/>");
    try {
        // The endless answer exceeds the 64 KiB cap and throws; one request shows an oversized
        // answer is not retried.
        tovik::fetch_capped(tovik::utf8_to_wide(server.url("/endless.xml")), limits);
        ADD_FAILURE() << "an endless manifest was accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "answer larger than 65536 bytes");
    }
    EXPECT_EQ(server.requests("/endless.xml").size(), 1u);
}

TEST_F(Downloads, AMissingManifestFailsAfterThreeAttempts) {
    served_file_t gone;
    gone.status = 404;
    server.put("/gone.xml", gone);
    try {
        tovik::fetch_capped(tovik::utf8_to_wide(server.url("/gone.xml")), quick_limits());
        ADD_FAILURE() << "a 404 answer was accepted";
    } catch (const std::exception& error) {
        // After the third 404 the status text itself is thrown.
        EXPECT_EQ(std::string(error.what()), "404 Not Found");
    }
    EXPECT_EQ(server.requests("/gone.xml").size(), 3u);
}

}  // namespace

namespace {

// The file server stands in for a forward proxy: it is asked for whole URLs.
TEST_F(Downloads, FilesOfOtherHostsComeThroughTheProxyAndLoopbackOnesDirect) {
    const std::string remote = "http://update.skivora.test/files/a";
    // Stored under the full URL, since a proxy is asked for absolute URLs.
    server.put(remote, {pattern(50000, 'a')});
    server.put("/files/b", {pattern(50000, 'b')});
    auto limits = quick_limits();
    // The server's own address is the proxy; the lambda returns an empty string for any argument.
    limits.proxy = http::proxy_route(server.url(""), [](const char*) { return std::string(); });
    std::vector<tovik::download_job_t> jobs{{tovik::utf8_to_wide(remote), file(0)},
                                            {tovik::utf8_to_wide(server.url("/files/b")), file(1)}};
    std::vector<bool> ok(2, false);
    tovik::download_files_in_parallel(
        jobs,
        {[](std::size_t) {},
         [&](std::size_t job, const tovik::download_outcome_t& outcome) {
             ok[job] = outcome.ok;
             return true;
         }},
        limits);
    EXPECT_EQ(ok, (std::vector<bool>{true, true}));
    EXPECT_EQ(dir.read("f0"), pattern(50000, 'a'));
    EXPECT_EQ(dir.read("f1"), pattern(50000, 'b'));
    // One request for each: the remote URL reached the server through the proxy route and the
    // loopback one by its path.
    EXPECT_EQ(server.requests(remote).size(), 1u);
    EXPECT_EQ(server.requests("/files/b").size(), 1u);
}

}  // namespace
