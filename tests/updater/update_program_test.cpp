/*
 * Drives run_update_program end to end against a temporary directory that serves as the program's
 * own folder, and a shared machine record that answers downloads and notes what was fetched,
 * started, ended and slept. SetUp writes update.ini, an installed updater and client, and the two
 * manifests. Each test then changes one input and checks the exit code, the files on disk, the
 * URLs fetched, the processes started and the last progress kind reported. The progress callback
 * in run keeps only the kind of each report.
 */
#include "updater/update_program.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/exe_dir.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"

namespace {

using testing::ElementsAre;
using testing::Pair;

class UpdateProgram : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    // Shared with the system object that run builds, so what a run records stays readable here
    // afterwards.
    std::shared_ptr<testing_support::machine_record_t> machine =
        std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    std::vector<int> kinds;

    void SetUp() override {
        // Points the program's own folder at the temporary directory, so update.ini and the client
        // files are read and written there.
        tovik::set_exe_dir(dir.path());
        dir.write("config/update.ini",
                  "[update]\nself_url=http://h/update.xml\nurl=http://h/latest.xml\n");
        dir.write("update", "updater v1");
        dir.write("skivora", "client v1");
        // The updater manifest lists the same content the installed updater already has, so by
        // default only the client, v1 to v2, needs replacing.
        machine->bodies[L"http://h/update.xml"] =
            testing_support::manifest_xml({{"%root%\\update", "http://h/update", "updater v1"}});
        machine->bodies[L"http://h/latest.xml"] =
            testing_support::manifest_xml({{"%root%\\skivora", "http://h/skivora", "client v2"}});
        machine->bodies[L"http://h/skivora"] = "client v2";
    }

    // Each call builds a new system over the same machine record and log, so their entries build
    // up across calls within one test.
    int run(std::vector<std::wstring> arguments) {
        return tovik::run_update_program(
            arguments, log.fn(), testing_support::fake_update_system(machine, dir.path()),
            [this](std::uint8_t kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    }

    // Wide and absolute, in the form in which started processes are recorded.
    std::wstring path(const char* name) const {
        return tovik::utf8_to_wide((dir.path() / name).string());
    }
};

TEST_F(UpdateProgram, WithoutArgumentsUpdatesItselfThenTheClient) {
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(log.lines.front().second, "no auto update");
    EXPECT_EQ(dir.read("skivora"), "client v2");
    EXPECT_THAT(machine->started, ElementsAre(Pair(path("skivora"), L"--update 4242")));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::finished);
}

TEST_F(UpdateProgram, WithoutAnUpdateServerItSaysUpdatesAreOffAndSucceeds) {
    // The commented-out key names nothing, so the run stops before any fetch, start or progress
    // report and still returns 0.
    dir.write("config/update.ini", "[update]\n;server=\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_THAT(log.lines, ElementsAre(Pair(logger::level_t::info,
                                            "updates are off: config/update.ini names no update "
                                            "server")));
    EXPECT_TRUE(machine->fetched.empty());
    EXPECT_TRUE(machine->started.empty());
    EXPECT_TRUE(kinds.empty());
    EXPECT_EQ(dir.read("skivora"), "client v1");
}

TEST_F(UpdateProgram, AServerAloneNamesBothManifests) {
    // Only server is set, so both manifest URLs are derived below it; the bodies are copied there,
    // and the fetch order shows updater manifest, client manifest, then the client file.
    dir.write("config/update.ini", "[update]\nserver=http://h/\n");
    machine->bodies[L"http://h/update/pelto/clients/update.xml"] =
        machine->bodies[L"http://h/update.xml"];
    machine->bodies[L"http://h/update/pelto/clients/latest.xml"] =
        machine->bodies[L"http://h/latest.xml"];
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(dir.read("skivora"), "client v2");
    EXPECT_THAT(machine->fetched,
                ElementsAre(L"http://h/update/pelto/clients/update.xml",
                            L"http://h/update/pelto/clients/latest.xml", L"http://h/skivora"));
}

TEST_F(UpdateProgram, AFailedClientUpdateEndsWithAnErrorCode) {
    // Without the client's download the update fails: the exit code is 1 and the old client stays,
    // yet the client is still started and the last progress kind is failed.
    machine->bodies.erase(L"http://h/skivora");
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(dir.read("skivora"), "client v1");
    EXPECT_THAT(machine->started, ElementsAre(Pair(path("skivora"), L"--update 4242")));
    EXPECT_EQ(kinds.back(), tovik::progress_kind::failed);
}

TEST_F(UpdateProgram, TheExecutorModeTakesExactlyTwoArguments) {
    machine->executables[55] = path("update");
    EXPECT_EQ(run({L"auto_update", L"55"}), 0);
    EXPECT_THAT(machine->terminated, ElementsAre(55u));
    EXPECT_THAT(machine->started, ElementsAre(Pair(path("update"), L"")));
    EXPECT_TRUE(machine->fetched.empty());

    machine->started.clear();
    // Three arguments are not executor mode, so this run does the normal update; log is never
    // cleared, so its first line below still comes from the executor run above.
    EXPECT_EQ(run({L"auto_update", L"55", L"extra"}), 0);
    EXPECT_EQ(log.lines.front().second, "run auto update executor[auto_update]");
    EXPECT_THAT(machine->fetched,
                ElementsAre(L"http://h/update.xml", L"http://h/latest.xml", L"http://h/skivora"));
}

TEST_F(UpdateProgram, AfterStartingTheExecutorTheClientUpdateWaitsToBeEnded) {
    // A newer updater makes it replace itself and hand over to an executor before the client is
    // updated.
    machine->bodies[L"http://h/update.xml"] =
        testing_support::manifest_xml({{"%root%\\update", "http://h/update", "updater v2"}});
    machine->bodies[L"http://h/update"] = "updater v2";
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(dir.read("update"), "updater v2");
    // this executor never ends the old instance, so it goes on after the whole wait
    EXPECT_EQ(machine->slept, std::chrono::milliseconds(tovik::executor_takeover_wait));
    // Order matters: the new updater is started in executor mode before the client is started.
    EXPECT_THAT(machine->started, ElementsAre(Pair(path("update"), L"auto_update 4242"),
                                              Pair(path("skivora"), L"--update 4242")));
}

}  // namespace
