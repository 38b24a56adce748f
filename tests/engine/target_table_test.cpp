// The table of targets, sessions and frames, fed with protocol messages as Chromium sends them.
#include "platform/engine/target_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_text.hpp"

namespace {

using engine::target_table_t;
using kind_t = target_table_t::page_attach_t::kind_t;

// Parses a JSON literal as the protocol would deliver it. A text that fails to parse fails the
// current test, printing the text, and the value is still returned.
Json::Value json(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(tovik::parse_json(text, value)) << text;
    return value;
}

// A table with browser 1 showing its page target "PAGE" on session "S1", its main frame
// committed to http://127.0.0.1:8080/ and an out-of-process frame "CHILD" on session "S2".
class target_table_test : public testing::Test {
protected:
    // The steps follow the order Chromium reports a requested page. The request is answered with
    // its target before the page attaches, so page_attached yields adopt. The main frame's
    // document is then requested, answered, committed and given its default context, and only
    // after that does the child target attach on its own session.
    void SetUp() override {
        // Until this is set, a page that attaches is ignored unless it is Chromium's blank first
        // page, as the tests further down show.
        table.set_attached_to_browser(true);
        browser = table.next_browser_id();
        table.request_browser(browser, "http://127.0.0.1:8080/", 400, 300);
        table.browser_requested(browser, "PAGE", true);
        const auto attach = table.page_attached(
            "PAGE", "S1", json(R"({"targetId":"PAGE","type":"page","url":"about:blank"})"));
        ASSERT_EQ(attach.kind, kind_t::adopt);
        table.adopt(attach.browser, "S1", "PAGE");
        // The request's loaderId L1 is the one the commit below carries. The status 200 answered
        // here is what a later load event on L1 reports.
        table.document_requested("S1", json(R"({"requestId":"L1","loaderId":"L1",
            "frameId":"PAGE","type":"Document","request":{"url":"http://127.0.0.1:8080/"}})"));
        table.document_answered(json(R"({"requestId":"L1","frameId":"PAGE","type":"Document",
            "response":{"status":200,"url":"http://127.0.0.1:8080/"}})"));
        table.frame_navigated("S1", json(R"({"id":"PAGE","loaderId":"L1",
            "url":"http://127.0.0.1:8080/","securityOrigin":"http://127.0.0.1:8080"})"));
        // Context 1 is S1's default context of PAGE. Only default contexts count as the page's own
        // script, so binding calls from the main frame resolve through this one.
        table.context_created("S1", json(R"({"id":1,"origin":"http://127.0.0.1:8080",
            "name":"","auxData":{"isDefault":true,"type":"default","frameId":"PAGE"}})"));
        // S2 is a session of its own beneath S1. CHILD's frames and contexts are looked up under
        // S2, while its parent frame PAGE lives under S1.
        ASSERT_TRUE(table.child_attached("S1", "S2", "CHILD"));
        table.frame_navigated("S2", json(R"({"id":"CHILD","parentId":"PAGE","loaderId":"L2",
            "url":"http://localhost:8080/inner.html","securityOrigin":"http://localhost:8080"})"));
        table.context_created("S2", json(R"({"id":7,"origin":"http://localhost:8080",
            "name":"","auxData":{"isDefault":true,"type":"default","frameId":"CHILD"}})"));
    }

    target_table_t table;
    // Holds the id reserved in SetUp; the tests compare the table's answers against it.
    engine::browser_id_t browser = 0;
};

TEST_F(target_table_test, binding_calls_name_the_frame_and_origin_of_their_context) {
    // known says whether binding_caller should find the context; origin and url are checked only
    // when it does.
    struct case_t {
        std::string session;
        int context;
        bool known;
        std::string origin;
        std::string url;
    };
    const std::vector<case_t> cases{
        {"S1", 1, true, "http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"S2", 7, true, "http://localhost:8080", "http://localhost:8080/inner.html"},
        {"S2", 1, false, "", ""},  // a context number is only unique within its session
        {"S9", 1, false, "", ""},
    };
    for (const auto& c : cases) {
        // The context is looked up by session and number together. The answer gives the owning
        // browser, the context's origin and the frame the context runs in.
        const auto call = table.binding_caller(c.session, c.context);
        ASSERT_EQ(call.has_value(), c.known) << c.session << c.context;
        if (c.known) {
            EXPECT_EQ(call->browser, browser);
            EXPECT_EQ(call->origin, c.origin);
            // frame_url turns the frame identifier back into its committed URL, which checks that
            // the frame was found from the context's frameId.
            EXPECT_EQ(table.frame_url(call->frame), c.url);
        }
    }
    // The main frame's context resolves to the identifier main_frame reports. CHILD's context
    // resolves to a different one, though both frames belong to the same browser.
    EXPECT_EQ(table.binding_caller("S1", 1)->frame, table.main_frame(browser));
    EXPECT_NE(table.binding_caller("S2", 7)->frame, table.main_frame(browser));
}

TEST_F(target_table_test, a_new_document_brings_a_new_origin_and_the_old_context_goes) {
    const auto frame = table.main_frame(browser);
    // The old document's context ends before the new document commits. In between, the frame's
    // route has no context, shown as 0.
    table.contexts_gone("S1", 1);
    EXPECT_FALSE(table.binding_caller("S1", 1));
    EXPECT_EQ(table.frame_route(frame)->context, 0) << "between two documents";
    table.frame_navigated("S1", json(R"({"id":"PAGE","loaderId":"L3",
        "url":"http://evil.example/","securityOrigin":"http://evil.example"})"));
    // A context without name or type fields is still taken, as long as auxData names the frame and
    // marks the context default.
    table.context_created("S1", json(R"({"id":2,"origin":"http://evil.example",
        "auxData":{"isDefault":true,"frameId":"PAGE"}})"));
    // An isolated world is not the page's own script.
    table.context_created("S1", json(R"({"id":3,"origin":"http://evil.example",
        "auxData":{"isDefault":false,"frameId":"PAGE"}})"));
    // The origin comes from the new context, so a caller in the new document is never credited
    // with the old one's origin.
    EXPECT_EQ(table.binding_caller("S1", 2)->origin, "http://evil.example");
    EXPECT_EQ(table.binding_caller("S1", 2)->frame, frame) << "the frame keeps its identifier";
    EXPECT_FALSE(table.binding_caller("S1", 3));
    EXPECT_EQ(table.frame_route(frame)->context, 2);
    // A late end of an older context leaves the newer one in place.
    table.contexts_gone("S1", 1);
    // Context ids are matched exactly: ending context 1 again, after 2 replaced it, leaves the
    // route on 2.
    EXPECT_EQ(table.frame_route(frame)->context, 2);
}

TEST_F(target_table_test, frames_know_the_origins_of_the_documents_above_them) {
    // In CHILD (another process): an in-process frame "GRAND", and a sandboxed frame "BOX"
    // whose document Chromium reports with the origin of its URL though its context's is opaque.
    table.frame_attached("S2", "GRAND", "CHILD");
    // GRAND shares CHILD's process, so it is reported on S2 with CHILD as its parent.
    table.frame_navigated("S2", json(R"({"id":"GRAND","parentId":"CHILD","loaderId":"L3",
        "url":"http://127.0.0.1:8080/g.html","securityOrigin":"http://127.0.0.1:8080"})"));
    table.context_created("S2", json(R"({"id":8,"origin":"http://127.0.0.1:8080",
        "name":"","auxData":{"isDefault":true,"type":"default","frameId":"GRAND"}})"));
    table.frame_attached("S1", "BOX", "PAGE");
    table.frame_navigated("S1", json(R"({"id":"BOX","parentId":"PAGE","loaderId":"L4",
        "url":"http://127.0.0.1:8080/box.html","securityOrigin":"http://127.0.0.1:8080"})"));
    table.context_created("S1", json(R"({"id":9,"origin":"://",
        "name":"","auxData":{"isDefault":true,"type":"default","frameId":"BOX"}})"));
    // A frame attached but without a document yet, under one whose parent is not known.
    table.frame_attached("S1", "NEW", "PAGE");
    // GONE was never attached, so LOST's chain reaches a parent that is not known.
    table.frame_attached("S1", "LOST", "GONE");

    using origins_t = std::vector<std::string>;
    const std::string page = "http://127.0.0.1:8080";
    const std::string child = "http://localhost:8080";
    struct case_t {
        std::string frame;
        origins_t origins;
    };
    const std::vector<case_t> cases{
        {"PAGE", {page}},       {"CHILD", {child, page}}, {"GRAND", {page, child, page}},
        {"BOX", {"://", page}}, {"NEW", {"", page}},      {"LOST", {"", ""}},
        {"UNKNOWN", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.frame_origins(c.frame), c.origins) << c.frame;
    }
    // A binding call names the frames above the caller; a route, the frame's own origin first.
    EXPECT_EQ(table.binding_caller("S2", 8)->origins_above, (origins_t{child, page}));
    // origins_above leaves out the caller's own origin, so for GRAND's context 8 it holds CHILD's
    // origin and then PAGE's, while the route below starts with GRAND's own.
    const auto grand = table.binding_caller("S2", 8)->frame;
    EXPECT_EQ(table.frame_route(grand)->origins, (origins_t{page, child, page}));

    // A new document in CHILD: until its context exists, its origin is not known.
    table.contexts_gone("S2", 7);
    // Ending CHILD's context empties CHILD's own entry even though its committed navigation is
    // unchanged, because the entry comes from the context.
    EXPECT_EQ(table.frame_origins("CHILD"), (origins_t{"", page}));
}

TEST_F(target_table_test, load_end_is_the_committed_document_with_its_status) {
    // A load is reported only for the name "load" on the loader the frame committed. Status and
    // URL come from the document request answered for L1 in SetUp.
    const auto load = table.lifecycle("S1", json(R"({"frameId":"PAGE","loaderId":"L1",
        "name":"load","timestamp":1.0})"));
    ASSERT_TRUE(load);
    EXPECT_EQ(load->browser, browser);
    EXPECT_TRUE(load->main_frame);
    EXPECT_EQ(load->http_status, 200);
    EXPECT_EQ(load->url, "http://127.0.0.1:8080/");
    // CHILD committed L2, but no document request was ever seen for it, so its status falls back
    // to 0.
    const auto child = table.lifecycle("S2", json(R"({"frameId":"CHILD","loaderId":"L2",
        "name":"load"})"));
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->main_frame);
    EXPECT_EQ(child->http_status, 0) << "no response was seen for it";
    // Other lifecycle events, the blank first document and unknown sessions are no loads.
    for (const auto* event : {R"({"frameId":"PAGE","loaderId":"L1","name":"DOMContentLoaded"})",
                              R"({"frameId":"PAGE","loaderId":"BLANK","name":"load"})"}) {
        // DOMContentLoaded is passed over by its name. The load on loader BLANK is passed over
        // because PAGE committed L1, not BLANK.
        EXPECT_FALSE(table.lifecycle("S1", json(event))) << event;
    }
    // S9 was never attached, so no frame is found under it.
    EXPECT_FALSE(table.lifecycle("S9", json(R"({"frameId":"PAGE","loaderId":"L1",
        "name":"load"})")));
}

TEST_F(target_table_test, failed_documents_carry_chromiums_error_code) {
    // A failed document is found again only by its requestId. This records R5 with its URL and
    // frame; no loaderId is needed for that.
    table.document_requested("S1", json(R"({"requestId":"R5","frameId":"PAGE","type":"Document",
        "request":{"url":"http://127.0.0.1:1/"}})"));
    struct case_t {
        std::string failure;
        int code;
    };
    // The code is chosen from the failure: the text net::ERR_CONNECTION_REFUSED gives -102, a
    // cancel with empty text gives -3, and a text the table does not know gives -2.
    const std::vector<case_t> cases{
        {R"({"requestId":"R5","errorText":"net::ERR_CONNECTION_REFUSED","type":"Document"})", -102},
        {R"({"requestId":"R5","errorText":"","canceled":true,"type":"Document"})", -3},
        {R"({"requestId":"R5","errorText":"something new","type":"Document"})", -2},
    };
    // All three failures name R5 and each one is found, so reporting a failure does not make the
    // table forget the request.
    for (const auto& c : cases) {
        const auto error = table.document_failed(json(c.failure));
        ASSERT_TRUE(error) << c.failure;
        EXPECT_EQ(error->error_code, c.code) << c.failure;
        EXPECT_EQ(error->url, "http://127.0.0.1:1/");
        EXPECT_TRUE(error->main_frame);
    }
    // A requestId that was never requested yields no error.
    EXPECT_FALSE(table.document_failed(json(R"({"requestId":"OTHER","errorText":"x"})")));
}

TEST_F(target_table_test, closing_a_page_forgets_its_frames_and_never_reuses_their_numbers) {
    const auto main = table.main_frame(browser);
    const auto child = table.binding_caller("S2", 7)->frame;
    // A child whose target ends takes its contexts along, not its page.
    EXPECT_EQ(table.detached("S2"), 0);
    // detached returns a browser only for a page's session. S2 was a child target, so it gave 0,
    // yet its contexts went with it while the page stays.
    EXPECT_FALSE(table.binding_caller("S2", 7));
    EXPECT_EQ(table.frame_browser(main), browser);
    // Ending the page's session returns its browser and forgets everything under it: both frames,
    // their contexts and the browser entry.
    EXPECT_EQ(table.detached("S1"), browser);
    EXPECT_EQ(table.frame_browser(main), 0);
    EXPECT_EQ(table.frame_browser(child), 0);
    EXPECT_FALSE(table.binding_caller("S1", 1));
    EXPECT_EQ(table.browser(browser), nullptr);
    EXPECT_EQ(table.detached("S1"), 0) << "a session ends once";

    // After clear(), the next browser id and the next frame identifier both still grow past the
    // old ones. An identifier kept from before can therefore not name a new browser or frame.
    table.clear();
    const auto next = table.next_browser_id();
    EXPECT_GT(next, browser);
    table.request_browser(next, "about:blank", 10, 10);
    table.browser_requested(next, "PAGE2", true);
    table.page_attached("PAGE2", "S3", json(R"({"targetId":"PAGE2","type":"page"})"));
    table.adopt(next, "S3", "PAGE2");
    EXPECT_GT(table.main_frame(next), child);
}

TEST_F(target_table_test, a_frame_moving_to_its_own_process_lives_on) {
    const auto child = table.binding_caller("S2", 7)->frame;
    // A "swap" detach, as when the frame moves to a process of its own, keeps the frame and its
    // browser. Only "remove" forgets it.
    table.frame_detached("CHILD", "swap");
    EXPECT_EQ(table.frame_browser(child), browser);
    table.frame_detached("CHILD", "remove");
    EXPECT_EQ(table.frame_browser(child), 0);
}

TEST(target_table, pages_are_matched_to_their_requests_whichever_comes_first) {
    target_table_t table;
    table.set_attached_to_browser(true);
    const auto first = table.next_browser_id();
    const auto second = table.next_browser_id();
    table.request_browser(first, "http://a/", 100, 100);
    table.request_browser(second, "http://b/", 100, 100);
    // The first page attaches before its request is answered, the second after.
    EXPECT_EQ(table.page_attached("T1", "S1", json(R"({"targetId":"T1","type":"page"})")).kind,
              kind_t::wait_for_request);
    // T1 attached while requests were pending but before any named its target, so it had to wait.
    // Answering the request now hands back the session it attached on, for the caller to adopt.
    const auto answer = table.browser_requested(first, "T1", true);
    EXPECT_EQ(answer.session, "S1");
    // T1 is the page that was asked for, so there is nothing left over.
    EXPECT_TRUE(answer.strays.empty());
    // T2 has not attached yet, so there is no session to hand back. When it attaches, it is
    // adopted at once with requested set.
    EXPECT_TRUE(table.browser_requested(second, "T2", true).session.empty());
    const auto attach = table.page_attached("T2", "S2", json(R"({"targetId":"T2","type":"page"})"));
    EXPECT_EQ(attach.kind, kind_t::adopt);
    EXPECT_EQ(attach.browser, second);
    EXPECT_TRUE(attach.requested);
}

TEST(target_table, pages_nobody_asked_for_become_browsers_of_their_own) {
    target_table_t table;
    // This page attaches before set_attached_to_browser(true) and is not a blank first page.
    EXPECT_EQ(table.page_attached("OLD", "S0", json(R"({"targetId":"OLD","type":"page"})")).kind,
              kind_t::ignore)
        << "pages there before the engine attached run on unwatched";
    table.set_attached_to_browser(true);
    const auto requested = table.next_browser_id();
    table.request_browser(requested, "http://a/", 100, 100);
    // STRAY attaches while a request is pending. When that request is answered with MINE, STRAY
    // comes back as a stray with its session, for the caller to deal with.
    table.page_attached("STRAY", "S1", json(R"({"targetId":"STRAY","type":"page"})"));
    const auto answer = table.browser_requested(requested, "MINE", true);
    ASSERT_EQ(answer.strays.size(), 1u);
    EXPECT_EQ(answer.strays[0].first, "STRAY");
    EXPECT_EQ(answer.strays[0].second, "S1");
    // With no request pending, a new page is adopted as a browser of its own. It gets a fresh id
    // greater than the requested one, and requested is false.
    const auto later =
        table.page_attached("NEW", "S2", json(R"({"targetId":"NEW","type":"page"})"));
    EXPECT_EQ(later.kind, kind_t::adopt);
    EXPECT_FALSE(later.requested);
    EXPECT_GT(later.browser, requested);
    // A refused request leaves no browser behind.
    const auto refused = table.next_browser_id();
    table.request_browser(refused, "http://b/", 100, 100);
    // Answering false with no target drops the browser reserved for the request.
    table.browser_requested(refused, "", false);
    EXPECT_EQ(table.browser(refused), nullptr);
}

TEST(target_table, chromiums_blank_first_page_goes_to_the_first_browser_only) {
    target_table_t table;
    const auto blank = json(R"({"targetId":"FIRST","type":"page","url":"about:blank"})");
    // The first about:blank page is kept even before the engine is attached to the browser. A
    // second one is ignored.
    EXPECT_EQ(table.page_attached("FIRST", "S0", blank).kind, kind_t::keep_first);
    EXPECT_EQ(table.page_attached("OTHER", "S9", blank).kind, kind_t::ignore)
        << "only one page is kept";
    table.set_attached_to_browser(true);
    const auto first = table.next_browser_id();
    // take_first_page gives the kept page's target and session to this browser, along with the URL
    // and size it should use. adopt then returns those same values.
    const auto page = table.take_first_page(first, "http://a/", 640, 480);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->target, "FIRST");
    EXPECT_EQ(page->session, "S0");
    const auto adopted = table.adopt(first, page->session, page->target);
    EXPECT_EQ(adopted.first_url, "http://a/");
    EXPECT_EQ(adopted.width, 640);
    EXPECT_EQ(adopted.height, 480);
    EXPECT_EQ(table.session_browser("S0"), first);
    const auto second = table.next_browser_id();
    // The kept page is given out once. The second browser gets nothing and no entry is made for
    // it, so it goes through request_browser like any other.
    EXPECT_FALSE(table.take_first_page(second, "http://b/", 100, 100).has_value());
    EXPECT_EQ(table.browser(second), nullptr) << "the second browser is requested as usual";
}

// The first page is sent to its URL once its set-up and its size were both answered, in
// whichever order they come, and not before a browser took it.
TEST(target_table, the_first_page_navigates_once_set_up_and_sized) {
    using step_t = target_table_t::first_page_step_t;
    // Each case places the set-up answer (prepared) and the size answer (sized) relative to
    // take_first_page. last is the answer expected to release the navigation.
    const auto blank = json(R"({"targetId":"FIRST","type":"page","url":"about:blank"})");
    struct case_t {
        const char* name;
        bool prepared_before_taken;
        step_t last;
    };
    for (const case_t& test : {case_t{"set up before taken", true, step_t::sized},
                               case_t{"sized first", false, step_t::prepared},
                               case_t{"set up first", false, step_t::sized}}) {
        SCOPED_TRACE(test.name);
        target_table_t table;
        ASSERT_EQ(table.page_attached("FIRST", "S0", blank).kind, kind_t::keep_first);
        if (test.prepared_before_taken) {
            // A step answered before any browser took the page is remembered, but it returns 0
            // because nothing is waiting for it yet.
            EXPECT_EQ(table.first_page_answered("S0", step_t::prepared), 0u)
                << "no browser took it yet";
        }
        const auto first = table.next_browser_id();
        ASSERT_TRUE(table.take_first_page(first, "http://a/", 640, 480).has_value());
        // Once taken, the page is offered to no one else, even before it is adopted.
        EXPECT_FALSE(table.take_first_page(table.next_browser_id(), "http://b/", 1, 1))
            << "a page on its way to the first browser goes to no other";
        if (!test.prepared_before_taken) {
            // other is the step answered first when both come after the page is taken: prepared
            // when sized comes last, and sized when prepared comes last.
            const step_t other = test.last == step_t::sized ? step_t::prepared : step_t::sized;
            EXPECT_EQ(table.first_page_answered("S0", other), 0u);
        }
        EXPECT_EQ(table.first_page_answered("S9", test.last), 0u) << "another session";
        // The browser id comes back exactly when the second of the two steps arrives for S0, and 0
        // for any repeat.
        EXPECT_EQ(table.first_page_answered("S0", test.last), first);
        EXPECT_EQ(table.first_page_answered("S0", test.last), 0u) << "sent once";
    }
}

TEST(target_table, a_first_page_that_went_away_is_not_given_out) {
    target_table_t table;
    table.page_attached("FIRST", "S0",
                        json(R"({"targetId":"FIRST","type":"page","url":"about:blank"})"));
    // The page had no browser yet, so detached returns 0. The kept page is dropped along with its
    // session.
    EXPECT_EQ(table.detached("S0"), 0u);
    EXPECT_FALSE(table.take_first_page(table.next_browser_id(), "http://a/", 1, 1).has_value());

    table.page_attached("SECOND", "S1",
                        json(R"({"targetId":"SECOND","type":"page","url":"about:blank"})"));
    // SECOND is blank as well, but it is not Chromium's first page, so nothing is kept once the
    // first is gone.
    EXPECT_FALSE(table.take_first_page(table.next_browser_id(), "http://a/", 1, 1).has_value())
        << "only Chromium's first page is kept";
}

TEST_F(target_table_test, pop_ups_know_their_opener_and_the_url_it_asked_for) {
    // The URL asked for is recorded on the opener's session. The pop-up's target later arrives
    // with an empty url.
    table.window_opened("S2", "http://localhost:8080/popup.html");
    // A page that names an opener is classed as a pop-up, with no request pending for it.
    EXPECT_EQ(table
                  .page_attached("POP", "S3", json(R"({"targetId":"POP","type":"page",
        "url":"","openerId":"CHILD","openerFrameId":"CHILD"})"))
                  .kind,
              kind_t::popup);
    // The opener frame CHILD is resolved to the browser and frame identifier of the page that
    // holds it. The URL comes from window_opened, since the target's own url is empty.
    const auto popup = table.popup(json(R"({"targetId":"POP","type":"page","url":"",
        "openerId":"CHILD","openerFrameId":"CHILD"})"));
    EXPECT_EQ(popup.popup.opener, browser);
    EXPECT_EQ(popup.popup.opener_frame, table.binding_caller("S2", 7)->frame);
    EXPECT_EQ(popup.popup.url, "http://localhost:8080/popup.html");
    // CHILD's document is on S2, not on the page's S1.
    EXPECT_EQ(popup.opener_session, "S2") << "the opener frame's document is on its own session";
}

}  // namespace

// A page asked for with a URL is not painted while it still shows the blank page it started
// on: its blank start ends when a document of its own commits in its main frame.
TEST(target_table, a_page_is_blank_until_a_document_of_its_own_commits) {
    struct case_t {
        const char* name;
        std::string first_url;
        bool taken_first_page;
        std::vector<std::string> commits;  // main-frame URLs, in order
        int ends_at;                       // the commit that ends the blank start; -1 none
    };
    const std::vector<case_t> cases{
        {"its URL", "http://a/", false, {"about:blank", "http://a/", "http://b/"}, 1},
        {"Chromium's first page", "http://a/", true, {"http://a/"}, 0},
        {"an error page", "http://a/", false, {"chrome-error://chromewebdata/"}, 0},
        {"asked for a blank page", "about:blank", false, {"about:blank"}, -1},
        {"asked for no URL", "", false, {"http://a/"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target_table_t table;
        engine::browser_id_t browser = 0;
        // This path needs no set_attached_to_browser, because Chromium's blank first page is kept
        // before the engine attaches.
        if (c.taken_first_page) {
            table.page_attached("PAGE", "S1",
                                json(R"({"targetId":"PAGE","type":"page","url":"about:blank"})"));
            browser = table.next_browser_id();
            ASSERT_TRUE(table.take_first_page(browser, c.first_url, 400, 300).has_value());
        } else {
            table.set_attached_to_browser(true);
            browser = table.next_browser_id();
            table.request_browser(browser, c.first_url, 400, 300);
            table.browser_requested(browser, "PAGE", true);
        }
        table.adopt(browser, "S1", "PAGE");
        // blank_start holds after adopt only when a non-blank URL was asked for.
        EXPECT_EQ(table.browser(browser)->blank_start, c.ends_at >= 0);
        // A child frame's document is not the page's.
        EXPECT_EQ(table.frame_navigated("S1", json(R"({"id":"CHILD","parentId":"PAGE",
            "loaderId":"C","url":"http://c/"})")),
                  0u);
        for (int i = 0; i < static_cast<int>(c.commits.size()); ++i) {
            // Each commit gets its own loaderId, as each new document arrives with a new loader.
            Json::Value frame;
            frame["id"] = "PAGE";
            frame["loaderId"] = "L" + std::to_string(i);
            frame["url"] = c.commits[i];
            EXPECT_EQ(table.frame_navigated("S1", frame), i == c.ends_at ? browser : 0u)
                << c.commits[i];
        }
        // After all commits, blank_start is false in every case, including those where it never
        // began.
        EXPECT_FALSE(table.browser(browser)->blank_start);
    }
}

TEST_F(target_table_test, pages_adopted_unasked_are_never_blank) {
    const auto popup = table.page_attached(
        "POP", "S3", json(R"({"targetId":"POP","type":"page","url":"","openerId":"PAGE"})"));
    ASSERT_EQ(popup.kind, kind_t::popup);
    // The pop-up is adopted under a fresh id with nobody's request behind it, and it starts with
    // blank_start false.
    const auto adopted = table.adopt(table.next_browser_id(), "S3", "POP");
    EXPECT_FALSE(adopted.blank_start) << "a pop-up is on its way to its own URL already";
}

// A screencast refused between two documents is asked for again once, at the next lifecycle
// event of the page's main frame.
TEST_F(target_table_test, a_refused_screencast_is_asked_again_at_the_main_frames_next_event) {
    // Builds a DOMContentLoaded lifecycle event for the given frame on the committed loader L1.
    const auto event = [](const char* frame) {
        Json::Value params;
        params["frameId"] = frame;
        params["loaderId"] = "L1";
        params["name"] = "DOMContentLoaded";
        return params;
    };
    EXPECT_EQ(table.screencast_retry("S1", event("PAGE")), 0u) << "nothing was refused";
    // The refusal carries the current document count, so no commit was missed. It returns false,
    // and the retry waits for the main frame's next event.
    EXPECT_FALSE(table.screencast_refused(browser, table.browser(browser)->documents));
    // Events from a child frame or from an unknown session do not release the retry.
    EXPECT_EQ(table.screencast_retry("S2", event("CHILD")), 0u) << "a child frame's event";
    EXPECT_EQ(table.screencast_retry("S9", event("PAGE")), 0u) << "an unknown session";
    // The first main-frame event returns the browser, to ask for the screencast again, and clears
    // the wait.
    EXPECT_EQ(table.screencast_retry("S1", event("PAGE")), browser);
    EXPECT_EQ(table.screencast_retry("S1", event("PAGE")), 0u) << "asked again once";
    // A browser that is gone changes nothing.
    EXPECT_FALSE(table.screencast_refused(browser + 1, 0));
    // browser + 1 was never created. The refusal returned false and made no entry for it.
    EXPECT_EQ(table.browser(browser + 1), nullptr);
}

// A refusal that comes back after the next document committed is asked again at once: that
// document's lifecycle events may all have come before the refusal.
TEST_F(target_table_test,
       a_screencast_refused_before_a_commit_it_did_not_see_is_asked_again_at_once) {
    // documents counts the page's committed documents. Taking it before the commit plays a
    // screencast asked for on the previous document.
    const int asked_at = table.browser(browser)->documents;
    // This commit raises documents by one, leaving asked_at one behind.
    table.frame_navigated("S1", json(R"({"id":"PAGE","loaderId":"L9","url":"data:text/html,x"})"));
    // A refusal with the stale count returns true, meaning ask again at once, and leaves nothing
    // waiting for a lifecycle event.
    EXPECT_TRUE(table.screencast_refused(browser, asked_at));
    Json::Value params;
    params["frameId"] = "PAGE";
    params["loaderId"] = "L9";
    params["name"] = "load";
    EXPECT_EQ(table.screencast_retry("S1", params), 0u) << "nothing waits for an event";
    // asked_at + 1 is the current count, so this refusal waits, and the next main-frame event
    // returns the browser.
    EXPECT_FALSE(table.screencast_refused(browser, asked_at + 1)) << "refused on its document";
    EXPECT_EQ(table.screencast_retry("S1", params), browser);
}
