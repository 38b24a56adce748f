// Configuration and data paths are opened only when they hold a regular file: a FIFO or a
// device there must not hang the start, and writers of one file must not lose each other's
// changes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/config.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/key_value_store.hpp"
#include "foundation/whole_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik {
namespace {

// Runs the call on another thread so that a call blocked on a FIFO fails the test instead of
// hanging it.
template <class F>
auto within_reach(F call) {
    auto result = std::async(std::launch::async, std::move(call));
    EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "blocked on a path that is not a regular file";
    return result.get();
}

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override { set_exe_dir(dir.path()); }
    std::filesystem::path fifo(const std::string& relative) {
        const auto path = dir.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    testing_support::temp_dir_t dir;
};

TEST_F(RegularFileTest, ReadsOnlyRegularFiles) {
    const auto file = dir.write("data.bin", std::string("a\0b", 3));
    EXPECT_EQ(read_regular_file(file), std::string("a\0b", 3));
    EXPECT_EQ(read_regular_file(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.path()), std::nullopt);
    EXPECT_EQ(read_regular_file("/dev/null"), std::nullopt);
    const auto pipe = fifo("pipe");
    EXPECT_EQ(within_reach([&] { return read_regular_file(pipe); }), std::nullopt);
    EXPECT_EQ(within_reach([&] { return read_whole_file(pipe); }), "");
}

TEST_F(RegularFileTest, AFifoAsConfigurationGivesTheDefaults) {
    fifo("config/config.ini");
    EXPECT_EQ(
        within_reach([] { return read_ini_value(L"config/config.ini", L"log", L"level", L"0"); }),
        L"0");
    // Nor is the FIFO replaced by a write: it is not a file of ours.
    EXPECT_FALSE(within_reach(
        [] { return write_ini_value(L"config/config.ini", L"config", L"gid", L"B1"); }));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "config/config.ini"));
}

TEST_F(RegularFileTest, AFifoAsLocalDataFailsTheLoadWithItsLogLine) {
    const auto pipe = fifo("config/local_data.dat");
    std::string errors;
    key_value_store_t store(
        pipe, [&](logger::level_t, const std::string& text) { errors += text + "\n"; });
    within_reach([&] { store.load(); });
    EXPECT_EQ(errors, "load local_data_dat.dat error\n");
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(RegularFileTest, TwoThreadsWritingOneIniFileLoseNothing) {
    dir.write("config/config.ini", "[keep]\nme=1\n");
    constexpr int keys_per_thread = 40;
    const auto writer = [](const std::wstring& section) {
        for (int i = 0; i < keys_per_thread; ++i) {
            write_ini_value(L"config/config.ini", section, L"k" + std::to_wstring(i),
                            std::to_wstring(i));
        }
    };
    std::thread first(writer, L"first");
    std::thread second(writer, L"second");
    first.join();
    second.join();
    for (const std::wstring section : {L"first", L"second"}) {
        for (int i = 0; i < keys_per_thread; ++i) {
            EXPECT_EQ(
                read_ini_value(L"config/config.ini", section, L"k" + std::to_wstring(i), L"lost"),
                std::to_wstring(i));
        }
    }
    EXPECT_EQ(read_ini_value(L"config/config.ini", L"keep", L"me", L"lost"), L"1");
    // No temporary file is left behind.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "config")) {
        files.push_back(entry.path().filename());
    }
    EXPECT_EQ(files, std::vector<std::filesystem::path>{"config.ini"});
}

}  // namespace
}  // namespace tovik
