// Manifests whose names climb out of their folders: the update fails and not one file inside
// or outside the installation changes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/text_conversion.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"

namespace {

namespace fs = std::filesystem;
using logger::level_t;

// Every file below the folder with its content and permissions, every folder by name.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(top)) {
        std::string key = fs::relative(item.path(), top).string();
        std::ifstream in(item.path(), std::ios::binary);
        std::string content = item.is_regular_file()
                                  ? std::string((std::istreambuf_iterator<char>(in)),
                                                std::istreambuf_iterator<char>())
                                  : "<folder>";
        files[key] = content + "|" + std::to_string(static_cast<int>(item.status().permissions()));
    }
    return files;
}

class ClimbingNames : public testing::TestWithParam<std::string> {
protected:
    ClimbingNames() {
        // The installation, its neighbours and the described folders, all below one top so
        // that a single snapshot sees every file a climbing name could reach.
        for (const char* file :
             {"skivora", "x.txt", "outer/skivora", "outer/x.txt", "outer/install/skivora",
              "outer/install/good", "outer/install/html/index.html", "outer/lib/libx.so",
              "outer/opt/Varnel/Varnel", "outer/install/UpdateTemp/x"}) {
            dir.write(file, std::string("original ") + file);
        }
        system = testing_support::fake_update_system(machine, install());
        std::wstring outer = tovik::utf8_to_wide((dir.path() / "outer").string());
        system.folders.system = outer + L"/lib/";
        system.folders.program = outer + L"/opt/";
    }

    fs::path install() const { return dir.path() / "outer/install"; }

    // A good entry first, so that refusing must also spare files the manifest may change.
    std::wstring publish(const std::string& climbing) {
        std::vector<testing_support::manifest_row_t> rows{
            {"%root%\\good", "http://h/good", "new good"},
            {climbing, "http://h/climbing", "written by a climbing name"}};
        for (const auto& row : rows) {
            machine->bodies[tovik::utf8_to_wide(row.url)] = row.content;
        }
        machine->bodies[L"http://h/latest.xml"] = testing_support::manifest_xml(rows);
        return L"http://h/latest.xml";
    }

    bool logged_refusal() const {
        return log.has(level_t::error,
                       "[update] refuse file[" + GetParam() + "], its path leaves its folder");
    }

    testing_support::temp_dir_t dir;
    std::shared_ptr<testing_support::machine_record_t> machine =
        std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    tovik::update_system_t system;
};

TEST_P(ClimbingNames, FailTheClientRunAndTouchNothing) {
    std::wstring manifest = publish(GetParam());
    auto before = snapshot(dir.path());
    std::vector<int> kinds;
    tovik::auto_updater_t updater(
        log.fn(), {}, system,
        [&](std::uint8_t kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    std::wstring client = tovik::utf8_to_wide((install() / "skivora").string());
    EXPECT_FALSE(updater.run_client_update(L"", manifest, 0, client));
    EXPECT_TRUE(logged_refusal());
    EXPECT_FALSE(updater.nothing_to_update());
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), tovik::progress_kind::failed);
    // only the manifest was fetched; the client still runs again
    EXPECT_EQ(machine->fetched, std::vector<std::wstring>{manifest});
    EXPECT_EQ(machine->started.size(), 1u);
    // the clean-up removes the staging folder the updater owns, nothing else
    before.erase("outer/install/UpdateTemp");
    before.erase("outer/install/UpdateTemp/x");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_P(ClimbingNames, RestartNoUpdaterAndTouchNothing) {
    std::wstring manifest = publish(GetParam());
    auto before = snapshot(dir.path());
    tovik::auto_updater_t updater(log.fn(), {L"good"}, system);
    EXPECT_FALSE(updater.run_self_update(L"", manifest));
    EXPECT_TRUE(logged_refusal());
    EXPECT_TRUE(machine->started.empty());
    before.erase("outer/install/UpdateTemp");
    before.erase("outer/install/UpdateTemp/x");
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Names, ClimbingNames,
                         testing::Values("%root%\\..\\skivora", "%root%\\..\\..\\x.txt",
                                         "%root%\\..\\..\\..\\skivora", "%root%/../x.txt",
                                         "%root%\\html\\..\\..\\skivora", "%system%\\..\\x.txt",
                                         "%program%\\..\\..\\skivora", "%root%\\UpdateTemp\\x",
                                         "%root%\\html\\", "%program%\\%root%\\x", "x.txt"));

}  // namespace
