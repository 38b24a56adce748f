/*
 * Drives local_server_t over raw sockets through server_fixture and checks its HTTP behaviour. The
 * tests cover which files under the document root are served and with which headers, and which
 * targets, links, hard links and runnable files are refused with 400 or 404. They also cover HEAD
 * and conditional answers, keep-alive and pipelining, size and idle limits, accept failures, the
 * listening address, startup logging and a port already taken. The fixture tests call start()
 * before connecting a raw_client_t to port_, and use the fixture's root_, big_ and lines() for
 * files and logged output.
 */
#include "client/server/local_server.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "client/server/http_date.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/whole_file.hpp"
#include "tests/server/raw_client.hpp"
#include "tests/server/server_fixture.hpp"

namespace {

using test::raw_client_t;
using test::server_fixture;

std::string get(const std::string& target, const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The query string is ignored, percent escapes are decoded before lookup, and the content type
// follows the extension, with application/octet-stream for unknown ones. A dot-dot segment, raw or
// encoded in any case, a lone %, or an encoded NUL gives 400. Only files under /html are served,
// so other folders, /html itself and / give 404, and an absolute-form target is treated like its
// path.
TEST_F(server_fixture, files_and_refusals) {
    start();
    const struct {
        std::string target;
        int status;
        std::string content_type;
        std::string body;  // checked for 200
    } cases[] = {
        {"/html/index.html", 200, "text/html", "<html><body>index</body></html>"},
        {"/html/index.html?v=3&x=1", 200, "text/html", "<html><body>index</body></html>"},
        {"/html/app.js", 200, "application/x-javascript", "var a = 1;"},
        {"/html/style.css", 200, "text/css", "body{}"},
        {"/html/data.json", 200, "application/json", "{}"},
        {"/html/logo.png", 200, "image/png", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"/html/icon.svg", 200, "image/svg+xml", "<svg/>"},
        {"/html/blob.xyz", 200, "application/octet-stream", "xyz"},
        {"/html/a%20b.html", 200, "text/html", "spaced"},
        {"/html/big.bin", 200, "application/octet-stream", big_},
        {"/html/../config/config.ini", 400, "text/html", ""},
        {"/html/%2e%2e/config/config.ini", 400, "text/html", ""},
        {"/html/%2E%2e/html/index.html", 400, "text/html", ""},
        {"/html/.%2e/html/index.html", 400, "text/html", ""},
        {"/html/index.html%", 400, "text/html", ""},
        {"/html/index.html%00.js", 400, "text/html", ""},
        {"/config/config.ini", 404, "text/html", ""},
        {"/CONFIG/config.ini", 404, "text/html", ""},
        {"//config/config.ini", 404, "text/html", ""},
        {"/./config/config.ini", 404, "text/html", ""},
        {"/%63onfig/config.ini", 404, "text/html", ""},
        {"/log/app-20260101.log", 404, "text/html", ""},
        {"/Dump/crash.dmp", 404, "text/html", ""},
        {"/UpdateTemp/update", 404, "text/html", ""},
        {"/html/missing.html", 404, "text/html", ""},
        {"/html", 404, "text/html", ""},
        {"/", 404, "text/html", ""},
        {"http://127.0.0.1/html/app.js", 200, "application/x-javascript", "var a = 1;"},
    };
    raw_client_t client(port_);
    for (const auto& entry : cases) {
        const auto response = client.exchange(get(entry.target));
        ASSERT_TRUE(response) << entry.target;
        EXPECT_EQ(response->status, entry.status) << entry.target;
        EXPECT_EQ(response->header("Content-Type"), entry.content_type) << entry.target;
        // Content-Length must match the bytes received for every answer, refusals included.
        EXPECT_EQ(response->header("Content-Length"), std::to_string(response->body.size()));
        if (entry.status == 200) {
            EXPECT_TRUE(response->body == entry.body) << entry.target;
            // The Last-Modified value must parse with the server's own date parser.
            EXPECT_TRUE(tovik::server::parse_http_date(response->header("Last-Modified")))
                << entry.target;
        }
    }
}

// Links are followed, and then only what lies inside the folder and outside its private parts
// is served; FIFOs and devices never are.
TEST_F(server_fixture, links_are_resolved_before_anything_is_served) {
    // The outside folder is named after the root plus a suffix, so its path text starts with the
    // root's while it lies outside the root.
    const auto outside = root_.string() + "_outside";
    test::write_file(outside + "/secret.txt", "outside");
    test::write_file(root_ / "Varnel/logs/varnel.log", "player log");
    test::write_file(root_ / "varnel.log", "working copy");
    test::write_file(root_ / "Varnel/notes.txt", "player notes");
    namespace fs = std::filesystem;
    // The first five links lead outside html, either out of the root or to the config, log or
    // root-level file; only the last two stay inside html and are expected to serve.
    fs::create_symlink(outside + "/secret.txt", root_ / "html/outside.txt");
    fs::create_symlink(outside, root_ / "html/outside_dir");
    fs::create_symlink("../config/config.ini", root_ / "html/settings.ini");
    fs::create_symlink("../log", root_ / "html/logs");
    fs::create_symlink("../varnel.log", root_ / "html/player.log");
    fs::create_symlink("index.html", root_ / "html/alias.html");
    fs::create_symlink(root_ / "html/app.js", root_ / "html/absolute_alias.js");
    // A FIFO opened for reading would wait for a writer, so it must be refused by its type even
    // though its name ends in .html.
    ASSERT_EQ(::mkfifo((root_ / "html/fifo.html").c_str(), 0600), 0);
    start();
    const struct {
        const char* target;
        int status;
        const char* body;  // checked for 200
    } cases[] = {
        {"/html/outside.txt", 404, ""},
        {"/html/outside_dir/secret.txt", 404, ""},
        {"/html/settings.ini", 404, ""},
        {"/html/logs/app-20260101.log", 404, ""},
        {"/html/player.log", 404, ""},
        {"/html/fifo.html", 404, ""},
        {"/varnel.log", 404, ""},
        {"/Varnel/logs/varnel.log", 404, ""},
        {"/html/alias.html", 200, "<html><body>index</body></html>"},
        {"/html/absolute_alias.js", 200, "var a = 1;"},
        {"/Varnel/notes.txt", 200, "player notes"},
    };
    raw_client_t client(port_);
    for (const auto& entry : cases) {
        const auto response = client.exchange(get(entry.target));
        ASSERT_TRUE(response) << entry.target;
        EXPECT_EQ(response->status, entry.status) << entry.target;
        if (entry.status == 200) {
            EXPECT_EQ(response->body, entry.body) << entry.target;
        }
    }
    // The outside folder lies beside root_ rather than in it, so the test removes it itself.
    fs::remove_all(outside);
}

// A hard link to a private file lies inside the folder as far as its path goes; the programs
// beside the pages are the installation's own. Neither is served, even once cached.
TEST_F(server_fixture, second_names_and_programs_are_not_served) {
    namespace fs = std::filesystem;
    // The hard link shares the config file's inode while its path lies inside html, and the case
    // list expects 404 for it.
    fs::create_hard_link(root_ / "config/config.ini", root_ / "html/settings.json");
    test::write_file(root_ / "html/twin.html", "twin");
    // Even an ordinary page with a second name is refused under both names.
    fs::create_hard_link(root_ / "html/twin.html", root_ / "html/twin_alias.html");
    test::write_file(root_ / "skivora", std::string("\177ELF\2\1\1", 7));
    test::write_file(root_ / "html/tool.sh", "#!/bin/sh\necho hi\n");
    test::write_file(root_ / "html/runnable.txt", "plain text, but runnable");
    // A plain text file with only the owner execute bit added is refused as well.
    fs::permissions(root_ / "html/runnable.txt", fs::perms::owner_exec, fs::perm_options::add);
    test::write_file(root_ / "html/later.html", "later");
    start();
    raw_client_t client(port_);
    // later.html is served once while it has a single name; the link added next gives it a second
    // name outside html, and the cases then expect 404 even after that earlier answer.
    ASSERT_EQ(client.exchange(get("/html/later.html"))->status, 200);
    fs::create_hard_link(root_ / "html/later.html", root_ / "later_copy.html");
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/html/settings.json", 404},   {"/html/twin.html", 404},
        {"/html/twin_alias.html", 404}, {"/skivora", 404},
        {"/html/tool.sh", 404},         {"/html/runnable.txt", 404},
        {"/html/later.html", 404},      {"/html/app.js", 200},
    };
    // app.js still answering 200 shows that the refusals apply per file rather than to the whole
    // folder.
    for (const auto& entry : cases) {
        const auto response = client.exchange(get(entry.target));
        ASSERT_TRUE(response) << entry.target;
        EXPECT_EQ(response->status, entry.status) << entry.target;
    }
}

// A file served once and then swapped for a link to a private file is not served again.
TEST_F(server_fixture, a_served_file_swapped_for_a_link_is_checked_again) {
    start();
    raw_client_t client(port_);
    // The first answer serves the real file, and it is then replaced by a relative link to the
    // config file under the same name, which must be checked again and refused.
    ASSERT_EQ(client.exchange(get("/html/data.json"))->status, 200);
    std::filesystem::remove(root_ / "html/data.json");
    std::filesystem::create_symlink("../config/config.ini", root_ / "html/data.json");
    const auto response = client.exchange(get("/html/data.json"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

// HEAD gives 200 with the full Content-Length. An If-Modified-Since equal to the earlier
// Last-Modified gives 304 repeating that date, while a fixed date older than the file gives 200
// with the whole body.
TEST_F(server_fixture, head_and_conditional_requests) {
    start();
    raw_client_t client(port_);
    const auto full = client.exchange(get("/html/index.html"));
    ASSERT_TRUE(full);
    const std::string modified = full->header("Last-Modified");

    const auto head = client.exchange("HEAD /html/big.bin HTTP/1.1\r\n\r\n", false);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Length"), std::to_string(big_.size()));

    const auto unchanged =
        client.exchange(get("/html/index.html", "If-Modified-Since: " + modified + "\r\n"));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 304);
    EXPECT_EQ(unchanged->header("Last-Modified"), modified);

    const auto older = client.exchange(
        get("/html/index.html", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->status, 200);
    EXPECT_EQ(older->body, full->body);

    const auto missing = client.exchange("HEAD /html/missing.html HTTP/1.1\r\n\r\n", false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // The connection still works after the answers without bodies.
    const auto after = client.exchange(get("/html/app.js"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "var a = 1;");

    // Large files opened for answers without content are closed again.
    const auto open_files = [] {
        // Counts this process's open descriptors, so the check relies on the server running inside
        // the test process.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    const auto before = open_files();
    const auto big_modified =
        client.exchange("HEAD /html/big.bin HTTP/1.1\r\n\r\n", false)->header("Last-Modified");
    // Forty bodiless answers on the large file are made in all; a growth of fewer than five
    // descriptors shows that the files opened for them do not accumulate, with slack left for
    // unrelated descriptors.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(client.exchange("HEAD /html/big.bin HTTP/1.1\r\n\r\n", false)->status, 200);
        EXPECT_EQ(
            client.exchange(get("/html/big.bin", "If-Modified-Since: " + big_modified + "\r\n"))
                ->status,
            304);
    }
    EXPECT_LT(open_files() - before, 5);
}

TEST_F(server_fixture, changed_file_is_served_fresh) {
    start();
    raw_client_t client(port_);
    EXPECT_EQ(client.exchange(get("/html/app.js"))->body, "var a = 1;");
    // Rewriting the file after it has been served once must show the new content on the next
    // request.
    test::write_file(root_ / "html/app.js", "var a = 22;");
    EXPECT_EQ(client.exchange(get("/html/app.js"))->body, "var a = 22;");
}

TEST_F(server_fixture, keep_alive_pipelining_and_close) {
    start();
    raw_client_t client(port_);
    // Three requests in one write, answered in order on the same connection.
    ASSERT_TRUE(client.send(get("/html/app.js") + get("/html/missing") + get("/html/style.css")));
    EXPECT_EQ(client.read_response()->body, "var a = 1;");
    EXPECT_EQ(client.read_response()->status, 404);
    EXPECT_EQ(client.read_response()->body, "body{}");

    // With Connection: close, the answer echoes close and the server then closes with nothing
    // more, which read_until_closed confirms.
    const auto last = client.exchange(get("/html/data.json", "Connection: close\r\n"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header("Connection"), "close");
    std::string rest;
    EXPECT_TRUE(client.read_until_closed(rest));
    EXPECT_EQ(rest, "");

    raw_client_t old(port_);
    // An HTTP/1.0 request without keep-alive is answered and then the connection is closed.
    const auto answer = old.exchange("GET /html/app.js HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "var a = 1;");
    EXPECT_TRUE(old.read_until_closed(rest));
}

TEST_F(server_fixture, peers_leaving_during_large_answers_do_no_harm) {
    start();
    // Each of the twenty clients leaves scope after its first read, while most of the large answer
    // is still unsent.
    for (int i = 0; i < 20; ++i) {
        raw_client_t leaving(port_);
        ASSERT_TRUE(leaving.send(get("/html/big.bin")));
        std::string first;
        leaving.read_some(first);  // the answer has started; now the peer goes
    }
    raw_client_t client(port_);
    // A fresh client must still receive the whole file byte for byte after those broken writes.
    const auto answer = client.exchange(get("/html/big.bin"));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->body == big_);
}

TEST_F(server_fixture, other_methods_bodies_and_bad_requests) {
    start();
    raw_client_t client(port_);
    const std::string body(1024 * 1024, 'p');
    // A 1 MiB POST body is refused with 405 and an Allow header, and the server must still read
    // past the body.
    const auto post = client.exchange("POST /html/index.html HTTP/1.1\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    EXPECT_EQ(post->header("Allow"), "GET, HEAD");
    // The body was read past: the next request on the connection is understood.
    EXPECT_EQ(client.exchange(get("/html/app.js"))->body, "var a = 1;");

    const struct {
        std::string request;
        int status;
    } refusals[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /html/app.js HTTP/2.0\r\n\r\n", 400},
        {"GET /html/app.js HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
    };
    // Each refusal uses a fresh connection because the server closes after answering, which
    // read_until_closed checks.
    for (const auto& entry : refusals) {
        raw_client_t fresh(port_);
        const auto answer = fresh.exchange(entry.request);
        ASSERT_TRUE(answer) << entry.request;
        EXPECT_EQ(answer->status, entry.status) << entry.request;
        std::string rest;
        EXPECT_TRUE(fresh.read_until_closed(rest)) << entry.request;
    }
}

// The announced body sets Content-Length one byte over the 10485760 cap that
// start_logs_and_applies_its_settings reads back, and the connection is closed with no answer. The
// endless head never ends its line, and it gets a 431 answer before the close.
TEST_F(server_fixture, oversized_requests_are_dropped_without_an_answer) {
    start();
    const struct {
        const char* name;
        std::string request;
        const char* answer;  // the start of the answer; "" for none
    } cases[] = {
        {"announced body", "POST /html/index.html HTTP/1.1\r\nContent-Length: 10485761\r\n\r\n",
         ""},
        // A head is small: one without end is refused long before the request's limit.
        {"endless head", "GET /html/index.html HTTP/1.1\r\nX-Filler: " + std::string(10485760, 'f'),
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const auto& entry : cases) {
        raw_client_t client(port_);
        // The result of send is ignored on purpose.
        client.send(entry.request);  // the server may close before taking it all
        std::string received;
        EXPECT_TRUE(client.read_until_closed(received)) << entry.name;
        EXPECT_TRUE(received.starts_with(entry.answer)) << entry.name;
        // Nothing may be received exactly when no answer is expected.
        EXPECT_EQ(received.empty(), std::string_view(entry.answer).empty()) << entry.name;
    }
    const auto logged = lines();
    int too_large = 0;
    for (const auto& [level, line] : logged) {
        // The size error line must appear exactly once across both cases.
        too_large += level == logger::level_t::error && line == "request size too large...";
    }
    EXPECT_EQ(too_large, 1);

    // A request just under the cap is answered.
    raw_client_t client(port_);
    // The body is 10485660 bytes and the head is under 100, so the whole request stays below the
    // 10485760 cap and is parsed; it is answered 405 because it is a POST.
    const std::string body(10485760 - 100, 'b');
    const auto answer = client.exchange(
        "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 405);
}

TEST_F(server_fixture, idle_connections_are_closed) {
    // The idle time is 1000 ms, and busy keeps talking for 2500 ms, past twice that time.
    start(std::chrono::milliseconds(1000));
    raw_client_t idle(port_);
    raw_client_t busy(port_);
    const auto opened = std::chrono::steady_clock::now();
    // The busy connection keeps talking past the idle time and stays open meanwhile.
    while (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds(2500)) {
        ASSERT_TRUE(busy.exchange(get("/html/app.js")));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string received;
    // The idle connection, which never sent anything, must be closed with no bytes. Busy must
    // close too once it stops talking, well within the 20 second wait.
    EXPECT_TRUE(idle.read_until_closed(received, std::chrono::seconds(20)));
    EXPECT_EQ(received, "");
    EXPECT_TRUE(busy.read_until_closed(received, std::chrono::seconds(20)));
}

TEST_F(server_fixture, accept_errors_are_logged_and_accepting_goes_on) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime checks a virtual or member call through a pipe of its own: with no
    // descriptor left it cannot, and reports the server's sound calls as faults.
    GTEST_SKIP() << "takes every descriptor, which the sanitizers' runtime needs";
#endif
    start();
    // The socket exists before the limit drops; it connects after, when no accept can succeed.
    raw_client_t client(port_, "127.0.0.1", false);
    // No descriptor number is free below the lowest free one: the server cannot accept.
    rlimit original{};
    ::getrlimit(RLIMIT_NOFILE, &original);
    // dup returns the lowest free descriptor number, and setting the soft limit to that number
    // leaves no number the server can use for an accepted socket.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The connection arrives only after the limit is lowered, so the server's accept fails.
    client.connect();
    // The test waits for an error line that starts with the handle_accept prefix.
    const bool logged = test::eventually([this] {
        for (const auto& [level, line] : lines()) {
            if (level == logger::level_t::error && line.rfind("server::handle_accept: ", 0) == 0) {
                return true;
            }
        }
        return false;
    });
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_TRUE(logged);
    const auto answer = client.exchange(get("/html/app.js"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "var a = 1;");
}

TEST_F(server_fixture, listens_on_every_ipv4_address) {
    start(tovik::ui_idle_timeout, "0.0.0.0");
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        raw_client_t client(port_, address);
        const auto answer = client.exchange(get("/html/index.html"));
        ASSERT_TRUE(answer) << address;
        EXPECT_EQ(answer->status, 200) << address;
    }
}

// The first two log lines come in this order. start() with no arguments must give a request cap of
// 10485760 bytes, a 10 second idle time, port_ on the first listener and at least one I/O thread.
TEST_F(server_fixture, start_logs_and_applies_its_settings) {
    start();
    const auto logged = lines();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0],
              std::make_pair(logger::level_t::info, std::string("start timing task...")));
    EXPECT_EQ(logged[1],
              std::make_pair(logger::level_t::info, std::string("start local server...")));
    EXPECT_EQ(server_->config().max_request_bytes, 10485760u);
    EXPECT_EQ(server_->config().idle_timeout, std::chrono::seconds(10));
    EXPECT_EQ(server_->config().listeners.at(0).second, std::to_string(port_));
    EXPECT_GT(server_->config().io_threads, 0u);
}

// A second server on the fixture's port cannot bind, so its start returns instead of serving and
// needs no thread of its own. Its last log line must be an error naming that port.
TEST_F(server_fixture, taken_port_ends_start_with_an_error_line) {
    start();
    std::vector<std::pair<logger::level_t, std::string>> second_lines;
    tovik::local_server_t::options_t options;
    options.log = [&](logger::level_t level, const std::string& line) {
        second_lines.emplace_back(level, line);
    };
    options.document_root = root_;
    options.address = "127.0.0.1";
    tovik::local_server_t second(options);
    second.start(std::to_string(port_));  // returns at once instead of serving
    ASSERT_FALSE(second_lines.empty());
    EXPECT_EQ(second_lines.back().first, logger::level_t::error);
    EXPECT_NE(second_lines.back().second.find("local server on port " + std::to_string(port_) +
                                              " failed"),
              std::string::npos);
}

// Calling stop first makes the later start return without ever listening on the port.
TEST(local_server, stop_before_start_returns_at_once) {
    tovik::local_server_t::options_t options;
    options.log = [](logger::level_t, const std::string&) {};
    options.address = "127.0.0.1";
    tovik::local_server_t server(options);
    const int port = test::unused_port();
    server.stop();
    server.start(std::to_string(port));
    EXPECT_FALSE(tovik::is_port_listening(static_cast<std::uint16_t>(port)));
}

}  // namespace

namespace {

// A default-constructed server logs under the executable folder's log directory, in a single file
// whose name begins local_svr-.
TEST(local_server, default_server_logs_to_its_daily_file) {
    // The temporary folder is named after this process's pid and cleared first, so a leftover log
    // from an earlier run cannot be counted.
    const auto dir =
        std::filesystem::temp_directory_path() / ("local_svr_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tovik::set_exe_dir(dir);
    // Our own listener holds the port, so start ends at once with its error line.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    {
        // The server leaves scope before the log folder is read.
        tovik::local_server_t server;
        server.start(std::to_string(ntohs(address.sin_port)));
    }
    ::close(taken);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "log")) {
        files.push_back(entry.path());
    }
    // Exactly one log file must exist, so both lines checked below come from the same daily file.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("local_svr-", 0), 0u) << files[0];
    const std::string text = tovik::read_whole_file(files[0]);
    EXPECT_NE(text.find("[info] start local server..."), std::string::npos) << text;
    EXPECT_NE(text.find("[error] local server on port"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

}  // namespace
