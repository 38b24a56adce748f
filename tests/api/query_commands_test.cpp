// Queries of the machine and the netbar: processes, system facts, registry sources, paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/api/query_commands.hpp"
#include "foundation/json_text.hpp"
#include "foundation/machine_facts.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/api/command_fixture.hpp"

// Declared for posix_spawn, which passes the test's environment to each child.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The queries group over a registry store and a processor-sample pause the test chooses.
class query_commands_test : public testing_support::command_fixture_t {
protected:
    // The first group is built before any test body runs.
    query_commands_test() { start(); }

    ~query_commands_test() override {
        // Each spawned copy is killed and reaped, so no sleeping child outlives the test.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts a copy of sleep under a name of the test's own.
    void run_copy(const std::string& name) {
        // The copy lives at <dir>/bin/<name>, so the process runs under that name. skip_existing
        // lets a repeated name reuse the file while still spawning another process.
        const auto program = dir.path() / "bin" / name;
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file("/bin/sleep", program,
                                   std::filesystem::copy_options::skip_existing);
        const std::string path = program.string();
        // The child sleeps 60 seconds, long enough for the queries that look for it.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        children_.push_back(pid);
        // Polls every 5 ms for up to 10 seconds until the process list shows the name; a timeout
        // is not itself a failure.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!tovik::is_process_running(tovik::utf8_to_wide(name)) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
    }

    // Every query is called with "{}". A bad envelope shows up as a failed expectation, and the
    // data member is returned as parsed.
    Json::Value data_of(const std::string& function) {
        Json::Value envelope;
        const std::string text = call(function, "{}");
        EXPECT_TRUE(tovik::parse_json(text, envelope)) << text;
        EXPECT_EQ(envelope["code"].asInt(), 0) << text;
        EXPECT_EQ(envelope["msg"].asString(), "") << text;
        return envelope["data"];
    }

    std::vector<std::string> listed() {
        std::vector<std::string> names;
        const Json::Value data = data_of("query_process");
        for (const auto& entry : data["proc_list"]) {
            // Each entry carries the same text in both names.
            EXPECT_EQ(entry["en_name"], entry["ch_name"]);
            names.push_back(entry["en_name"].asString());
        }
        return names;
    }

    // A fresh group, as after a client restart.
    void start() {
        // The sleep lambda reads the sample_sleep member each time the group samples, so a test
        // may change sample_sleep without calling start() again.
        queries = std::make_unique<tovik::query_commands_t>(tovik::query_commands_t::setup_t{
            .registry_store = registry_store,
            .sleep = [this](std::chrono::milliseconds duration) { sample_sleep(duration); }});
        register_groups({.queries = queries.get()});
    }

    // Names a file that is never written, so the group starts with no registry keys; the netbar
    // test writes a store and calls start() again.
    std::filesystem::path registry_store = dir.path() / "missing.reg";
    // Real sleeping by default; the system info test swaps in a 20 ms pause.
    tovik::sleep_fn_t sample_sleep = tovik::real_sleep;
    std::unique_ptr<tovik::query_commands_t> queries;
    std::vector<pid_t> children_;
};

TEST_F(query_commands_test, processes_listed_once_per_name_in_code_unit_order) {
    // skvq_proc is started twice and differs from Skvq_proc only in case.
    for (const char* name :
         {"skvq_proc", "skvq_proc", "Skvq_proc", "winlogon", "winlogin", "skvq_own"}) {
        run_copy(name);
    }
    queries->set_exe_name("skvq_own");
    auto names = listed();
    auto count = [&](const std::string& name) {
        return std::count(names.begin(), names.end(), name);
    };
    // The two copies of skvq_proc give one entry.
    EXPECT_EQ(count("skvq_proc"), 1);
    EXPECT_EQ(count("Skvq_proc"), 1);
    // Code unit order puts 'S' (0x53) before 's' (0x73), so Skvq_proc comes first.
    EXPECT_LT(std::find(names.begin(), names.end(), "Skvq_proc"),
              std::find(names.begin(), names.end(), "skvq_proc"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Only the misspelt log-on name is left out.
    EXPECT_EQ(count("winlogon"), 1);
    EXPECT_EQ(count("winlogin"), 0);
    // The name set before the first query is left out of the list.
    EXPECT_EQ(count("skvq_own"), 0);
    // The client's own name is the one recorded at the first query.
    queries->set_exe_name("other");
    names = listed();
    // A later set_exe_name does not change the recorded name, so skvq_own stays out.
    EXPECT_EQ(count("skvq_own"), 0);
}

TEST_F(query_commands_test, system_info_samples_the_clients_own_process) {
    sample_sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(20ms); };
    // No process runs under this name, so the sample finds nothing.
    queries->set_exe_name("skvq_nobody");
    Json::Value data = data_of("query_system_info");
    // Without the client's process, the processor share is -1 and the memory is 0.
    EXPECT_EQ(data["cpu"].asDouble(), -1.0);
    EXPECT_EQ(data["memory"].asUInt64(), 0u);
    EXPECT_EQ(data["family_ver"].asString(), "8.8.8.8");
    EXPECT_EQ(data["mac"].asString(), tovik::mac_text());
    EXPECT_TRUE(data["sys_ver"].asString().starts_with("system version: ")) << data;
    EXPECT_EQ(data["cli_version"].asString(), "0.0.0.0");  // no such program in the folder
    // Exactly these six members, in the sorted order getMemberNames gives.
    EXPECT_EQ(data.getMemberNames(), (std::vector<std::string>{"cli_version", "cpu", "family_ver",
                                                               "mac", "memory", "sys_ver"}));

    // A fresh group is needed because the client's name is taken at the first query, as the
    // process list test shows.
    start();
    run_copy("skvq_client");
    queries->set_exe_name("skvq_client");
    data = data_of("query_system_info");
    // With skvq_client running, the sampled share is zero or more and the memory is above zero.
    EXPECT_GE(data["cpu"].asDouble(), 0.0);
    EXPECT_GT(data["memory"].asUInt64(), 0u);
}

TEST_F(query_commands_test, computer_info) {
    const Json::Value data = data_of("query_computer_info");
    char host[256] = {};
    // One byte is held back so the name stays terminated even when cut to the buffer.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(data["name"].asString(), host);
    EXPECT_EQ(data["mac"].asString(), tovik::mac_text());
    const std::string ip = data["ip"].asString();
    in_addr parsed{};
    // The address may be empty; otherwise it must parse as dotted IPv4.
    EXPECT_TRUE(ip.empty() || inet_pton(AF_INET, ip.c_str(), &parsed) == 1) << ip;
}

TEST_F(query_commands_test, netbar_info_without_any_key_has_every_member_empty) {
    // With no registry keys, every text member is empty. query_netbar_info nests the tovik, wql
    // and yjf objects, while the other two queries answer the yjf and wql shapes alone.
    EXPECT_EQ(call("query_netbar_info", "{}"),
              R"({"code":0,"data":{"tovik":{"agid":"","id":"","netbar_name":""},)"
              R"("wql":{"agid":"","id":"","netbar_name":""},"yjf":{"id":"","netbar_name":""}},)"
              R"("msg":""})");
    EXPECT_EQ(call("query_jf_netbar_info", "{}"),
              R"({"code":0,"data":{"id":"","netbar_name":""},"msg":""})");
    EXPECT_EQ(call("query_wql_netbar_info", "{}"),
              R"({"code":0,"data":{"agid":"","id":"","netbar_name":""},"msg":""})");
}

TEST_F(query_commands_test, netbar_info_takes_each_value_from_the_first_key_holding_it) {
    const std::string netbar = "\xe7\xbd\x91\xe5\x90\xa7";  // "网吧" in UTF-8
    // The wql values trace as follows. netbar_name comes from the first key. id comes from the
    // Wow6432Node copy, since the first key's nbid is empty. agid is 77 from the second key, whose
    // netbarname "second" loses to the first key's. yjf comes from its own Wow6432Node key. tovik
    // comes from the ktovikclient subkey, where nid becomes id and name becomes netbar_name.
    registry_store = dir.write(
        "hklm.reg",
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}]\n"
        "\"netbarname\"=\"" +
            netbar +
            "\"\n"
            "\"nbid\"=\"\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\{BDC31FE5-0C98-4906-8CFF-A1784066604A}]\n"
            "\"agid\"=\"77\"\n"
            "\"netbarname\"=\"second\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\{3798BE84-4E13-4b81-B8CF-5063730FF905}]\n"
            "\"nbid\"=\"9001\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}\\ktovikclient]\n"
            "\"nid\"=\"5\"\n\"name\"=\"" +
            netbar +
            "\"\n\"agid\"=\"6\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\{2A951750-FCD4-4C2E-A5D8-D6920AA15B62}]\n"
            "\"nbid\"=\"42\"\n\"nbname\"=\"yjf bar\"\n");
    const std::string wql = R"({"agid":"77","id":"9001","netbar_name":")" + netbar + R"("})";
    const std::string yjf = R"({"id":"42","netbar_name":"yjf bar"})";
    const std::string tovik = R"({"agid":"6","id":"5","netbar_name":")" + netbar + R"("})";
    // start() builds the group again over the file just written.
    start();
    EXPECT_EQ(call("query_wql_netbar_info", "{}"), R"({"code":0,"data":)" + wql + R"(,"msg":""})");
    EXPECT_EQ(call("query_jf_netbar_info", "{}"), R"({"code":0,"data":)" + yjf + R"(,"msg":""})");
    EXPECT_EQ(call("query_netbar_info", "{}"), R"({"code":0,"data":{"tovik":)" + tovik +
                                                   R"(,"wql":)" + wql + R"(,"yjf":)" + yjf +
                                                   R"(},"msg":""})");
}

TEST_F(query_commands_test, app_path_doubles_backslashes_and_keeps_slashes) {
    // The fixture's folder path comes back with a trailing slash.
    EXPECT_EQ(call("app_path", "{}"),
              R"({"code":0,"data":{"path":")" + dir.path().string() + R"(/"},"msg":""})");
    const auto odd = dir.path() / "a\\b";
    std::filesystem::create_directories(odd);
    tovik::set_exe_dir(odd);
    Json::Value envelope;
    ASSERT_TRUE(tovik::parse_json(call("app_path", "{}"), envelope));
    // The decoded value still holds two backslashes for the one in the folder name, so the
    // doubling is in the value itself and not only in JSON escaping.
    EXPECT_EQ(envelope["data"]["path"].asString(), dir.path().string() + "/a\\\\b/");
}

}  // namespace
