// Update runs whose files come from a real loopback server several at once: a broken-off
// transfer resumes, one failing transfer leaves every installed file intact, and a 1 GiB file
// passes through the real program in bounded memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "tests/updater/file_server.hpp"
#include "updater/auto_updater.hpp"

namespace {

namespace fs = std::filesystem;
using logger::level_t;
using testing_support::file_server_t;
using testing_support::served_file_t;

// Builds size bytes where the byte at position at is number*13 + at*5 + at/509, with only the low
// eight bits kept. For number 1 the byte at 509 is 13 + 2545 + 1 = 2559, kept as 255. The number
// term moves every byte by a different amount for each file of a test, so no two of its files
// share a byte at any position.
std::string content_of(int number, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>(number * 13 + at * 5 + at / 509);
    }
    return bytes;
}

// Each test gets a fresh install directory, a loopback file server and a log record. updater()
// builds an in-process updater over them, while the gigabyte test runs the built program instead.
class ParallelUpdate : public testing::Test {
protected:
    testing_support::temp_dir_t install;
    file_server_t server;
    testing_support::log_record_t log;

    // The limits are filled before machine_update_system takes them, so every transfer of this
    // updater carries the two-second low_speed_time. The root is the temporary install directory
    // plus a trailing slash, so files named %root%\\name in a manifest land inside it.
    tovik::auto_updater_t updater() {
        tovik::transfer_limits_t limits;
        limits.low_speed_time = std::chrono::seconds(2);
        tovik::update_system_t machine = tovik::machine_update_system(limits);
        machine.folders.root = tovik::utf8_to_wide(install.path().string()) + L"/";
        return tovik::auto_updater_t(log.fn(), {}, machine);
    }

    // Serves each file under /files/ and lists it in a manifest installing it below the root.
    std::wstring publish(const std::vector<std::pair<std::string, served_file_t>>& files,
                         const std::vector<std::string>& contents) {
        // files and contents are parallel. The CRC listed for files[at] is taken from
        // contents[at], so both must hold the same bytes for an entry to match. The manifest URL
        // is returned wide because get_file_list takes it in that form.
        std::vector<testing_support::manifest_line_t> lines;
        for (std::size_t at = 0; at < files.size(); ++at) {
            server.put("/files/" + files[at].first, files[at].second);
            lines.push_back({"%root%\\" + files[at].first, server.url("/files/" + files[at].first),
                             testing_support::crc_hex(contents[at])});
        }
        server.put("/latest.xml", {testing_support::manifest_text(lines)});
        return tovik::utf8_to_wide(server.url("/latest.xml"));
    }

    // The installation's files; the manifests the updater keeps for its next run are its own.
    std::map<std::string, std::string> installed() const {
        std::map<std::string, std::string> files;
        // Only the first component of the relative path is compared. Everything below UpdateCache
        // is left out, while UpdateTemp and any other leftover stays in the map and would make a
        // comparison with an earlier snapshot fail.
        for (const auto& item : fs::recursive_directory_iterator(install.path())) {
            if (item.is_regular_file() &&
                fs::relative(item.path(), install.path()).begin()->string() != "UpdateCache") {
                files[fs::relative(item.path(), install.path()).string()] =
                    testing_support::read_file(item.path());
            }
        }
        return files;
    }
};

// Sixteen files of 200 KiB, each already installed with short placeholder text, so any file
// replaced before the failure would show up in the snapshot comparison.
TEST_F(ParallelUpdate, OneFailingTransferAmongManyLeavesEveryInstalledFileIntact) {
    std::vector<std::pair<std::string, served_file_t>> files;
    std::vector<std::string> contents;
    for (int number = 0; number < 16; ++number) {
        std::string name = "f" + std::to_string(number);
        install.write(name, "installed " + name);
        contents.push_back(content_of(number, 200 * 1024));
        served_file_t served{contents.back()};
        // A cut_answers of 3 on f9 matches the three requests asserted below: the updater asks for
        // the cut body three times and never gets it whole.
        if (number == 9) {
            served.cut_answers = 3;  // every attempt breaks off
        }
        files.emplace_back(name, served);
    }
    std::wstring manifest = publish(files, contents);
    auto before = installed();
    auto run = updater();
    auto entries = run.get_file_list(L"", manifest);
    ASSERT_EQ(entries.size(), 16u);
    // download_files reports failure. Afterwards nothing below the root has changed, the temporary
    // copy of f0 is gone and the log carries the cleanup error.
    EXPECT_FALSE(run.download_files(entries));
    EXPECT_EQ(installed(), before);
    EXPECT_FALSE(fs::exists(install.path() / "UpdateTemp/f0"));
    EXPECT_EQ(server.requests("/files/f9").size(), 3u);
    EXPECT_TRUE(log.has(level_t::error, "[update] download file error, cleanup"));
}

TEST_F(ParallelUpdate, ABrokenOffTransferResumesAndTheRunSucceeds) {
    std::vector<std::pair<std::string, served_file_t>> files;
    std::vector<std::string> contents;
    for (int number = 0; number < 6; ++number) {
        // Six files of 300 KiB below d/, a directory the install does not have yet; only f2 is
        // cut, and only once.
        contents.push_back(content_of(number, 300 * 1024));
        served_file_t served{contents.back()};
        served.cut_answers = number == 2 ? 1 : 0;
        files.emplace_back("d/f" + std::to_string(number), served);
    }
    std::wstring manifest = publish(files, contents);
    auto run = updater();
    auto entries = run.get_file_list(L"", manifest);
    ASSERT_TRUE(run.download_files(entries));
    ASSERT_TRUE(run.replace_files(entries));
    for (int number = 0; number < 6; ++number) {
        EXPECT_EQ(testing_support::read_file(install.path() / ("d/f" + std::to_string(number))),
                  contents[number]);
    }
    // The second request for f2 asks for bytes from 153600 on, half of 307200, so the broken-off
    // transfer resumes from its middle instead of starting over, and the installed file still
    // comes out whole.
    auto requests = server.requests("/files/d/f2");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(file_server_t::header(requests[1], "Range"),
              "bytes=" + std::to_string(contents[2].size() / 2) + "-");
}

TEST_F(ParallelUpdate, AGigabyteFileUpdatesInBoundedMemory) {
    // The CRC of 2^30 bytes is built in 1024 blocks of 1 MiB from generated_byte at each absolute
    // offset. The test therefore never holds more than one block, and the served file is given
    // only by its size.
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    std::uint32_t crc = 0;
    std::string block(1 << 20, '\0');
    for (std::uint64_t at = 0; at < size; at += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = testing_support::generated_byte(at + i);
        }
        crc = tovik::crc32_update(crc, block.data(), block.size());
    }
    char crc_text[16];
    // %08X writes eight zero-padded upper-case hex digits, which fit the 16-byte buffer with its
    // terminator.
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    served_file_t big;
    big.generated = size;
    server.put("/big", big);
    // The updater's own manifest lists nothing, so the run only installs big.bin.
    server.put("/self.xml", {"<filelist/>"});
    server.put(
        "/latest.xml",
        {testing_support::manifest_text({{"%root%\\big.bin", server.url("/big"), crc_text}})});
    fs::copy_file(UPDATE_PROGRAM, install.path() / "update");
    const std::string client = testing_support::unique_client_name("parallel_e2e_client");
    fs::copy_file(STAND_IN_CLIENT, install.path() / client);
    install.write("config/update.ini", "[update]\nself_url=" + server.url("/self.xml") + "\nurl=" +
                                           server.url("/latest.xml") + "\nexe=" + client + "\n");
    pid_t updater_id = testing_support::spawn(install.path() / "update", {});
    ASSERT_GT(updater_id, 0);
    int status = 0;
    rusage usage{};
    // wait4 reaps the updater and fills rusage in one call. On Linux ru_maxrss is in KiB, so the
    // limit of 40*1024 is 40 MiB against a 1 GiB body.
    ASSERT_EQ(wait4(updater_id, &status, 0, &usage), updater_id);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(fs::file_size(install.path() / "big.bin"), size);
    // the body never sits in memory: peak resident size stays far below the file's size
    EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB";
    std::printf("peak resident size of the update: %ld KiB\n", usage.ru_maxrss);
    // Waits for one line in the client's .started file, so the test ends only after the updater
    // has launched the client.
    testing_support::wait_for_lines(install.path() / (client + ".started"), 1);
}

}  // namespace
