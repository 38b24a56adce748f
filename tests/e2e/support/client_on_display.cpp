/*
 * Drives a copied client on a test X display, with its pages served by a local HTTP server whose
 * request counts are the test's only channel back. Each page polls /next/<name> for a JSON order,
 * runs its script once per new seq, then requests /done/<name>/<seq>; its events arrive as
 * /seen/<name>/<text> requests. send() and run() queue scripts by rewriting the /next answer, and
 * report_count() and reported() count the /seen paths. The constructor registers the main page and
 * writes the config before start() launches the client and waits for the main window to show the
 * page's colour. Window lookups parse xwininfo output, and colour checks sample captured pixels.
 */
#include "tests/e2e/support/client_on_display.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/support/eventually.hpp"

namespace e2e {

// Scans /proc for a child of client whose command line holds --user-data-dir= and returns its pid
// and that flag's value, taking the first such process in directory order or an empty result. The
// stat line is parsed after its last ')', since the process name may hold spaces or parentheses;
// entries that are not processes yield no ')' and are skipped.
browser_process_t browser_process(pid_t client) {
    const std::string flag = "--user-data-dir=";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto after_name = line.rfind(')');
        if (after_name == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(after_name + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != client) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string arguments{std::istreambuf_iterator<char>(cmdline), {}};
        const auto at = arguments.find(flag);
        if (at != std::string::npos) {
            return {
                std::stoi(entry.path().filename().string()),
                arguments.substr(at + flag.size(), arguments.find('\0', at) - at - flag.size())};
        }
    }
    return {};
}
namespace {

using namespace std::chrono_literals;

constexpr auto start_patience = 60s;

// Writes the low 24 bits as six lowercase hex digits, e.g. 0x2080c0 gives "2080c0"; the eighth
// byte holds the terminator.
std::string hex_colour(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", colour & 0xffffffu);
    return text;
}

// Makes a single-quoted JavaScript literal: quotes and backslashes get a backslash and newlines
// become spaces, so a'b becomes 'a\'b'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c == '\n' ? ' ' : c;
    }
    return out + "'";
}

}  // namespace

client_on_display_t::client_on_display_t(const std::filesystem::path& program,
                                         const std::string& extra_config)
    : install(program) {
    // The client is sent to the test display, and the main page is served before the config names
    // its URL; extra_config lines follow url in the [config] section.
    install.display = display.name();
    add_page("main", 0x2080c0);
    install.dir.write("config/config.ini",
                      "[config]\nurl=" + page_url("main") + "\n" + extra_config + "\n");
}

client_on_display_t::~client_on_display_t() {
    // Only a still-running client is signalled (WNOHANG returns 0): SIGTERM, 30 s to exit, then
    // SIGKILL and a blocking reap.
    if (client_ > 0 && waitpid(client_, nullptr, WNOHANG) == 0) {
        kill(client_, SIGTERM);
        if (client_install_t::wait_exit(client_, 30s) < 0) {
            kill(client_, SIGKILL);
            waitpid(client_, nullptr, 0);
        }
    }
}

std::string client_on_display_t::page_html(const std::string& name, std::uint32_t colour) const {
    // The page asks for its next script every 20 ms, and asks again when an answer is lost;
    // report() and the page's own events are requests the test counts. The main page shows its
    // window once it has painted.
    return "<!doctype html><title>" + name +
           "</title><style>html,body{margin:0;height:100%;background:#" + hex_colour(colour) +
           "}input{position:absolute;left:200px;top:300px;width:300px}</style>"
           "<input id=text><script>\n"
           "const me = '" +
           name +
           "';\n"
           "function report(what) { fetch('/seen/' + me + '/' + encodeURIComponent(what)); }\n"
           "window.to_browser = (content) => report('to_browser:' + content);\n"
           "let done = 0;\n"
           "async function next() {\n"
           "  try {\n"
           "    const order = await (await fetch('/next/' + me, {signal: "
           "AbortSignal.timeout(3000)})).json();\n"
           "    if (order.seq > done) {\n"
           "      done = order.seq;\n"
           "      try { eval(order.script); } catch (e) { report('error:' + e); }\n"
           "      fetch('/done/' + me + '/' + order.seq);\n"
           "    }\n"
           "  } catch (e) {}\n"
           "  setTimeout(next, 20);\n"
           "}\n"
           "next();\n"
           "addEventListener('mousedown', e => report('down:' + e.clientX + ',' + e.clientY + "
           "':' + e.detail));\n"
           "addEventListener('keydown', e => report('key:' + e.key));\n"
           "document.addEventListener('visibilitychange', () => report('visibility:' + "
           "document.visibilityState));\n"
           "document.addEventListener('freeze', () => navigator.sendBeacon('/seen/' + me + "
           "'/frozen'));\n"
           "document.addEventListener('resume', () => report('resumed'));\n"
           "document.getElementById('text').addEventListener('input', e => report('text:' + "
           "e.target.value));\n"
           "requestAnimationFrame(() => { report('painted');\n"
           "  if (me === 'main') ExcuteCpp('show_pop_wnd', JSON.stringify({wnd_id: 'main'}), ''); "
           "});\n"
           "</script>";
}

void client_on_display_t::add_page(const std::string& name, std::uint32_t colour) {
    server.set("/" + name + ".html", {200, "text/html; charset=utf-8", page_html(name, colour)});
    // A page runs an order only when its seq exceeds the last one run, so this initial seq 0 is
    // never run, and a repeated answer runs just once.
    server.set("/next/" + name, {200, "application/json", R"({"seq":0})"});
}

std::string client_on_display_t::page_url(const std::string& name) const {
    return server.url("/" + name + ".html");
}

bool client_on_display_t::start() {
    // A pid of 0 or below means the spawn failed.
    client_ = install.start({"--update", "--update"});
    if (client_ <= 0) {
        return false;
    }
    return testing_support::eventually(
        [&] {
            const std::uint32_t window = main_window();
            // The point (565, 700) lies right of the input box, which spans x 200 to 500, so it
            // samples the main page's background 0x2080c0.
            return window != 0 && viewable(window) && colour_at(window, 565, 700) == 0x2080c0u;
        },
        start_patience);
}

int client_on_display_t::wait_exit(std::chrono::seconds limit) {
    // client_ is cleared only once the process was reaped, so the destructor never signals a
    // reaped pid.
    const int status = client_install_t::wait_exit(client_, limit);
    if (status >= 0) {
        client_ = -1;
    }
    return status;
}

int client_on_display_t::send(const std::string& page, const std::string& script) {
    // The per-page counter starts at 1, above the page's initial done of 0, and each send raises
    // it by one.
    const int seq = ++sequence_[page];
    // A JSON string: the script's quotes and backslashes escaped.
    std::string text = "\"";
    for (const char c : script) {
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c == '\n' ? ' ' : c;
    }
    text += "\"";
    // The page keeps receiving this answer until the next send replaces it, yet runs it only once
    // thanks to the seq check.
    server.set("/next/" + page, {200, "application/json",
                                 "{\"seq\":" + std::to_string(seq) + ",\"script\":" + text + "}"});
    return seq;
}

bool client_on_display_t::run(const std::string& page, const std::string& script) {
    const std::string polls = "/next/" + page;
    const std::string loads = "/" + page + ".html";
    // Counts before the send, so the message on failure can report how many polls and loads
    // happened during the wait.
    const int polled = server.hits(polls);
    const int loaded = server.hits(loads);
    const std::string done = "/done/" + page + "/" + std::to_string(send(page, script));
    // The page acknowledges by requesting /done/<page>/<seq>, which proves that exact script ran.
    if (testing_support::eventually([&] { return server.hits(done) > 0; }, 30s)) {
        return true;
    }
    // Whether the page still asked for scripts, or loaded anew, tells a stuck page from a lost
    // answer.
    std::cerr << "the page \"" << page << "\" did not run its script: it asked for scripts "
              << server.hits(polls) - polled << " times and loaded " << server.hits(loads) - loaded
              << " times in the wait\n";
    return false;
}

bool client_on_display_t::command(const std::string& page, const std::string& name,
                                  const std::string& json) {
    // Name and JSON become JavaScript literals first, and send() then escapes the whole call for
    // JSON, so a double quote inside json passes through both layers.
    return run(page, "ExcuteCpp(" + quoted(name) + ", " + quoted(json) + ", '')");
}

// Percent-encodes the text byte by byte as the page's encodeURIComponent does, keeping letters,
// digits and -_.!~*'() only, so the path matches the page's request; e.g. "key: a" becomes
// "key%3A%20a".
int client_on_display_t::report_count(const std::string& page, const std::string& what) const {
    std::string escaped;
    for (const unsigned char c : what) {
        if (std::isalnum(c) ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            escaped += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return server.hits("/seen/" + page + "/" + escaped);
}

bool client_on_display_t::reported(const std::string& page, const std::string& what,
                                   std::chrono::milliseconds patience) const {
    return testing_support::eventually([&] { return report_count(page, what) > 0; }, patience);
}

std::string client_on_display_t::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output = display.run(argv).output;
    // Trailing newlines are trimmed so ids and names compare directly.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

std::vector<listed_window_t> client_on_display_t::windows() const {
    // The whole tree, since the window manager puts frames between the root and the windows:
    // "     0x400006 "Talomir": ("skivora" "Skivora")  1130x780+0+0  +395+150"
    const std::string tree = display.run({"xwininfo", "-root", "-tree"}).output;
    // The groups are the id, the name (empty for "(has no name)"), the class hint, width and
    // height, and the absolute position after the second +; they are stored as id, name, class
    // hint, position, then size.
    static const std::regex line(
        R"re(^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \(([^)]*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::vector<listed_window_t> windows;
    std::istringstream lines(tree);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            windows.push_back({static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)),
                               match[2], match[3], std::stoi(match[6]), std::stoi(match[7]),
                               std::stoi(match[4]), std::stoi(match[5])});
        }
    }
    return windows;
}

std::uint32_t client_on_display_t::window_named(const std::string& name) const {
    for (const auto& window : windows()) {
        // Page windows are told apart by the "skivora_page" class hint and an exact name; the
        // first in tree order wins, and 0 means none.
        if (window.name == name &&
            window.class_hint.find("\"skivora_page\"") != std::string::npos) {
            return window.id;
        }
    }
    return 0;
}

void client_on_display_t::save_screen(const std::string& path) const {
    // The root window's id comes from xwininfo, so the saved image covers the whole screen.
    const std::string root = display.run({"xwininfo", "-root"}).output;
    static const std::regex id(R"(Window id: (0x[0-9a-f]+))");
    std::smatch match;
    if (std::regex_search(root, match, id)) {
        display.save_png(static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)), path);
    }
}

bool client_on_display_t::viewable(std::uint32_t window) const {
    return display.geometry(window).map_state == "IsViewable";
}

std::uint32_t client_on_display_t::colour_at(std::uint32_t window, int x, int y) const {
    const captured_image_t image = display.capture(window);
    if (x >= image.width || y >= image.height) {
        // A point beyond the width or height returns a value with its top byte set, which no
        // masked 24-bit colour below can equal.
        return 0xff000000u;  // no colour a page paints
    }
    // The top byte is masked off so results compare with plain 0xRRGGBB values.
    return image.at(x, y) & 0xffffffu;
}

}  // namespace e2e
