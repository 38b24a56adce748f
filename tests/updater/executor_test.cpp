#include "updater/executor.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"

namespace {

struct executor_case_t {
    std::wstring process_id;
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

INSTANTIATE_TEST_SUITE_P(Cases, Executor,
                         testing::Values(executor_case_t{L"1234", true, 0, {1234}, true},
                                         // id 0 names no instance to end
                                         executor_case_t{L"0", true, 0, {}, true},
                                         // an instance that is already gone stops the executor
                                         executor_case_t{L"1234", false, 0, {1234}, false},
                                         executor_case_t{L"1234", true, 2, {1234}, true},
                                         executor_case_t{L"1234", true, 3, {1234}, false},
                                         executor_case_t{L"abc", true, 0, {}, false},
                                         executor_case_t{L"12x", true, 0, {}, false},
                                         executor_case_t{L"", true, 0, {}, false},
                                         executor_case_t{L"-5", true, 0, {}, false}));

}  // namespace
