/*
 * Drives run_executor through the fake update system with a table of cases. Each case sets the id
 * string the executor gets, what process 1234 runs below the temp installation, whether ending a
 * process works and how many starts fail first. The test then checks the ids that were ended, the
 * return value, that exactly one fresh instance of the updater was started with empty arguments on
 * success and none otherwise, and the first log line.
 */
#include "updater/executor.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"

namespace {

// One row of the table below: terminated lists the ids the executor must ask to end, in order, and
// fresh_instance_started is both the expected return value and whether one start must be recorded.
struct executor_case_t {
    std::wstring process_id;
    // What process 1234 runs, below the installation ("update" is the updater's own file).
    std::wstring runs;
    bool terminate_succeeds;
    int failing_starts;
    std::vector<std::uint32_t> terminated;
    bool fresh_instance_started;
};

class Executor : public testing::TestWithParam<executor_case_t> {};

TEST_P(Executor, EndsTheOldInstanceThenStartsAFreshOne) {
    const auto& param = GetParam();
    testing_support::temp_dir_t dir;
    auto machine = std::make_shared<testing_support::machine_record_t>();
    machine->terminate_succeeds = param.terminate_succeeds;
    machine->failing_starts = param.failing_starts;
    testing_support::log_record_t log;
    auto system = testing_support::fake_update_system(machine, dir.path());
    if (!param.runs.empty()) {
        // The path is the temp dir, a forward slash and the relative name, built the same way
        // fake_update_system builds own_exe, so "update" here is exactly the updater's own file.
        machine->executables[1234] = tovik::utf8_to_wide(dir.path().string()) + L"/" + param.runs;
    }
    // The fake's own id runs own_exe, so the "4242" case checks that the executor never ends its
    // own process even though that process runs the updater file.
    machine->executables[testing_support::fake_own_id] = system.own_exe;

    EXPECT_EQ(tovik::run_executor(log.fn(), system, param.process_id),
              param.fresh_instance_started);
    EXPECT_EQ(machine->terminated, param.terminated);
    if (param.fresh_instance_started) {
        ASSERT_EQ(machine->started.size(), 1u);
        EXPECT_EQ(machine->started[0].first, system.own_exe);
        EXPECT_EQ(machine->started[0].second, L"");
    } else {
        EXPECT_TRUE(machine->started.empty());
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].second, "run auto update executor[auto_update]");
}

// With two failing starts the third attempt succeeds; with three, no start is recorded and the run
// fails. Ids that are not a plain decimal number, including empty and negative ones, end nothing
// and start nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Executor,
    testing::Values(executor_case_t{L"1234", L"update", true, 0, {1234}, true},
                    // the old instance's file, moved aside by its replacement and swept since
                    executor_case_t{L"1234", L"update.~tmp", true, 0, {1234}, true},
                    executor_case_t{L"1234", L"update.~tmp (deleted)", true, 0, {1234}, true},
                    executor_case_t{L"1234", L"update (deleted)", true, 0, {1234}, true},
                    // any other process is left alone
                    executor_case_t{L"1234", L"skivora", true, 0, {}, false},
                    executor_case_t{L"1234", L"other/update", true, 0, {}, false},
                    executor_case_t{L"1234", L"update.old", true, 0, {}, false},
                    executor_case_t{L"1234", L"", true, 0, {}, false},
                    executor_case_t{L"4242", L"update", true, 0, {}, false},
                    // id 0 names no instance to end
                    executor_case_t{L"0", L"", true, 0, {}, true},
                    // an instance that is already gone stops the executor
                    executor_case_t{L"1234", L"update", false, 0, {1234}, false},
                    executor_case_t{L"1234", L"update", true, 2, {1234}, true},
                    executor_case_t{L"1234", L"update", true, 3, {1234}, false},
                    executor_case_t{L"abc", L"update", true, 0, {}, false},
                    executor_case_t{L"12x", L"update", true, 0, {}, false},
                    executor_case_t{L"", L"update", true, 0, {}, false},
                    executor_case_t{L"-5", L"update", true, 0, {}, false}));

}  // namespace
