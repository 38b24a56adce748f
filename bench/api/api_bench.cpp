// Calls per second of one page call through the command table (lookup, call log line, no-op
// command, callback script, report line), against the same handler called directly through a
// std::function with the same script and report line built; and envelopes from make_result
// against jsoncpp's compact writer alone. Prints the ratios of each pair, measured in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "client/api/base_api.hpp"
#include "client/api/command_dispatch.hpp"
#include "client/api/command_registry.hpp"
#include "client/api/command_table.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"

namespace {

// Keeps the built texts alive so the compiler cannot drop the work.
std::size_t sink_bytes = 0;

tovik::browser_host_t counting_host() {
    tovik::browser_host_t host;
    host.run_in_frame = [](std::int32_t, std::int64_t, const std::string& script) {
        sink_bytes += script.size();
        return true;
    };
    host.report = [](const std::string& line) { sink_bytes += line.size(); };
    return host;
}

// A discarding app channel: the call log line is still formatted, as in the client.
const logger::log_fn_t app_log = [](logger::level_t, const std::string& line) {
    sink_bytes += line.size();
};

struct api_setup_t {
    api_setup_t() {
        const auto dir = std::filesystem::temp_directory_path() / "skivora-api-bench";
        std::filesystem::create_directories(dir);
        tovik::set_exe_dir(dir);
        api = std::make_unique<tovik::base_api_t>(app_log, scheduler,
                                                  [](const std::string&, const std::string&) {});
        tovik::register_commands(registry, app_log, *api, {});
    }
    task::scheduler_t scheduler{nullptr};
    std::unique_ptr<tovik::base_api_t> api;
    tovik::command_registry_t registry;
};

api_setup_t& setup() {
    static api_setup_t instance;
    return instance;
}

const tovik::js_call_t no_op_call{"onHwinfo", "{}", "query_hwinfo", 1, 1};

void through_table(benchmark::State& state) {
    const tovik::browser_host_t host = counting_host();
    for (auto _ : state) {
        tovik::dispatch_call(setup().registry, host, no_op_call);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(through_table);

void direct_function_call(benchmark::State& state) {
    const tovik::browser_host_t host = counting_host();
    const tovik::command_fn_t handler = [](const std::string& params) {
        log_format(app_log, logger::level_t::debug, "%s(%s)", "query_hwinfo", params);
        return std::string();
    };
    for (auto _ : state) {
        const std::string result = handler(no_op_call.params);
        host.run_in_frame(no_op_call.browser_id, no_op_call.frame_id,
                          no_op_call.callback + "('" + result + "')");
        host.report(tovik::call_report_line(no_op_call, result));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(direct_function_call);

Json::Value sample_data() {
    Json::Value data(Json::objectValue);
    data["key"] = "player_quality";
    data["val"] = R"({"fps":60,"note":"it's \"fine\""})";
    return data;
}

void make_result_envelope(benchmark::State& state) {
    const Json::Value data = sample_data();
    for (auto _ : state) {
        sink_bytes += tovik::make_result(0, "", data, false).size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(make_result_envelope);

void jsoncpp_writer_only(benchmark::State& state) {
    const Json::Value data = sample_data();
    for (auto _ : state) {
        Json::Value envelope(Json::objectValue);
        envelope["code"] = 0;
        envelope["msg"] = "";
        envelope["data"] = data;
        sink_bytes += tovik::to_compact_json(envelope).size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(jsoncpp_writer_only);

// Console output as usual, and the rate of every run kept for the ratios.
class rate_reporter_t : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) {
                rates[run.benchmark_name()] = items->second.value;
            }
        }
    }
};

void print_ratio(const rate_reporter_t& reporter, const char* ours, const char* peer) {
    const auto a = reporter.rates.find(ours);
    const auto b = reporter.rates.find(peer);
    if (a == reporter.rates.end() || b == reporter.rates.end() || b->second == 0) {
        return;
    }
    std::printf("%-22s %12.0f calls/s\n%-22s %12.0f calls/s\nratio %s/%s: %.2f\n", ours, a->second,
                peer, b->second, ours, peer, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    rate_reporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "through_table", "direct_function_call");
    print_ratio(reporter, "make_result_envelope", "jsoncpp_writer_only");
    benchmark::Shutdown();
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "skivora-api-bench");
    return sink_bytes == 0;
}
