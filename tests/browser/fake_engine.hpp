/*
 * A test double for engine_t that carries out only what the browser host's tests look at. Calls
 * that change something are appended to public vectors. Lookups answer from public sets and maps
 * that a test edits directly, with alive deciding which browsers and frames resolve at all.
 * Scripts go through frame resolution and are recorded only for live frames; run_trusted_script
 * also checks untrusted_frames first. Posted tasks build up until run_posted, so a test can look
 * at the state both before and after the UI-thread turn.
 */
#pragma once
// An engine that records what the browser host asks of it. Browser n has the main frame
// n * 100, the sub-frame n * 100 + 1 and any frames added to frames; posted tasks wait until
// run_posted().
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.hpp"

namespace testing_support {

class fake_engine_t : public engine::engine_t {
public:
    // Start keeps the settings and always succeeds; the handler passed in is never called back, so
    // tests drive the handler's methods themselves.
    bool start(const engine::settings_t& given, engine::handler_t&) override {
        settings = given;
        return true;
    }
    void shutdown() override {}
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    // Every caller counts as being on the UI thread.
    bool on_ui_thread() const override { return true; }
    // last_browser starts at 0 and is incremented first, so ids begin at 1; width and height are
    // ignored.
    engine::browser_id_t create_browser(const std::string& url, int, int) override {
        created_urls.push_back(url);
        alive.insert(++last_browser);
        return last_browser;
    }
    void close_browser(engine::browser_id_t browser) override { alive.erase(browser); }
    void navigate(engine::browser_id_t browser, const std::string& url) override {
        navigations.emplace_back(browser, url);
    }
    void reload(engine::browser_id_t browser) override { reloads.push_back(browser); }
    void resize(engine::browser_id_t browser, int width, int height) override {
        resizes.push_back({browser, width, height});
    }
    engine::frame_id_t main_frame(engine::browser_id_t browser) const override {
        // A browser that is not alive has main frame 0.
        return alive.count(browser) ? browser * 100 : 0;
    }
    // Frames added to frames map to their browser; any other frame maps to frame / 100, but only
    // with remainder 0 or 1. With browser 42 alive, 4201 gives 42 and 4202 gives 0; any frame of a
    // dead browser gives 0.
    engine::browser_id_t frame_browser(engine::frame_id_t frame) const override {
        const auto added = frames.find(frame);
        const auto browser =
            added != frames.end() ? added->second : static_cast<engine::browser_id_t>(frame / 100);
        return alive.count(browser) && (added != frames.end() || frame % 100 < 2) ? browser : 0;
    }
    std::string frame_url(engine::frame_id_t frame) const override {
        const auto found = urls.find(frame);
        return found == urls.end() ? std::string() : found->second;
    }
    bool run_script(engine::frame_id_t frame, const std::string& script) override {
        // A frame that resolves to no live browser runs nothing and records nothing.
        if (frame_browser(frame) == 0) {
            return false;
        }
        scripts.emplace_back(frame, script);
        return true;
    }
    bool run_trusted_script(engine::frame_id_t frame, const std::string& script) override {
        // Short-circuits: an untrusted frame returns false before run_script, so nothing is
        // recorded.
        return untrusted_frames.count(frame) == 0 && run_script(frame, script);
    }
    // The callback is never called, so no evaluation ever answers.
    void evaluate(engine::frame_id_t, const std::string&, evaluate_fn_t) override {}
    void set_paint_sink(engine::paint_sink_t) override {}
    void start_painting(engine::browser_id_t) override {}
    void set_visible(engine::browser_id_t, bool) override {}
    void set_focus(engine::browser_id_t browser, bool focused) override {
        focus.emplace_back(browser, focused);
    }
    void stop_painting(engine::browser_id_t) override {}
    void send_key_event(engine::browser_id_t browser, const engine::key_event_t& key) override {
        keys.emplace_back(browser, key);
    }
    void send_mouse_event(engine::browser_id_t browser,
                          const engine::mouse_event_t& mouse) override {
        mice.emplace_back(browser, mouse);
    }

    void run_posted() {
        // The queue is taken out before running, so tasks posted while it runs wait for the next
        // run_posted instead of changing the vector being looped over; clear() leaves the
        // moved-from vector surely empty.
        auto tasks = std::move(posted);
        posted.clear();
        for (auto& task : tasks) {
            task();
        }
    }

    engine::settings_t settings;
    engine::browser_id_t last_browser = 0;
    std::set<engine::browser_id_t> alive;
    std::map<engine::frame_id_t, engine::browser_id_t> frames;
    std::map<engine::frame_id_t, std::string> urls;
    // Frames whose document, or one above it, is of an origin not trusted.
    std::set<engine::frame_id_t> untrusted_frames;
    std::vector<std::string> created_urls;
    std::vector<std::pair<engine::browser_id_t, std::string>> navigations;
    std::vector<engine::browser_id_t> reloads;
    std::vector<std::pair<engine::frame_id_t, std::string>> scripts;
    struct resize_t {
        engine::browser_id_t browser;
        int width;
        int height;
    };
    std::vector<resize_t> resizes;
    std::vector<std::pair<engine::browser_id_t, engine::key_event_t>> keys;
    std::vector<std::pair<engine::browser_id_t, engine::mouse_event_t>> mice;
    std::vector<std::pair<engine::browser_id_t, bool>> focus;
    std::vector<std::function<void()>> posted;
};

}  // namespace testing_support
