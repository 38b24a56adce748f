/*
 * Tests keeping the last manifest between update runs and fetching it only when it changed.
 * kept_manifests_t stores one copy per manifest URL in a directory: keep writes the entity tag,
 * last-modified text, body and signature, and find returns them only for the same URL and only
 * when the stored file reads back intact. fetch_if_changed is tested against a scripted HTTP
 * server that answers 304 only when both validator headers are sent. The KeptManifestRun fixture
 * swaps the update system's fetch_if_changed for a fake, so that get_file_list can be seen reading
 * the kept copy whenever the fake reports the manifest unchanged.
 */
#include "updater/kept_manifest.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/text_conversion.hpp"
#include "tests/net_http/scripted_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"
#include "updater/downloads.hpp"

namespace {

namespace fs = std::filesystem;
using test::scripted_reply_t;
using test::scripted_server_t;

const std::string manifest_url = "http://updates.test/latest.xml";

TEST(KeptManifests, ACopyComesBackAsKeptForItsUrlOnly) {
    testing_support::temp_dir_t dir;
    tovik::kept_manifests_t kept(dir.path() / "kept");
    // The body holds a NUL byte and blank lines; the explicit length 25 keeps the NUL, where a
    // plain C string would stop at it. The round trip therefore shows that the stored format
    // neither cuts the body at a NUL nor splits it on newlines.
    const tovik::kept_manifest_t copy{"\"v1\"", "Mon, 14 Dec 2026 00:00:00 GMT",
                                      std::string("<filelist>\n\0\n\n</filelist>", 25), "c2ln\n"};
    ASSERT_TRUE(kept.keep(manifest_url, copy));
    auto found = kept.find(manifest_url);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->etag, copy.etag);
    EXPECT_EQ(found->last_modified, copy.last_modified);
    EXPECT_EQ(found->body, copy.body);
    EXPECT_EQ(found->signature, copy.signature);
    // Another URL on the same host finds nothing, even though the directory does hold a copy.
    EXPECT_FALSE(kept.find("http://updates.test/update.xml"));

    // A copy without validators tells the next run nothing: the old one goes.
    ASSERT_TRUE(kept.keep(manifest_url, {"", "", "<filelist/>", ""}));
    EXPECT_FALSE(kept.find(manifest_url));
}

TEST(KeptManifests, DamagedFilesAndUnsafeValidatorsAreNotCopies) {
    testing_support::temp_dir_t dir;
    tovik::kept_manifests_t kept(dir.path());
    ASSERT_TRUE(kept.keep(manifest_url, {"\"v1\"", "", "<filelist/>", ""}));
    // The directory was empty before keep, so its first entry is the one file that keep wrote.
    fs::path file = *fs::directory_iterator(dir.path());
    const std::string good = dir.read(file.filename().string());
    // Each case is a hand-altered version of the stored file, and find must treat every one as no
    // copy rather than hand back altered fields.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 3)},
        {"longer than its sizes", good + "x"},
        {"another URL's",
         [&] {
             std::string text = good;
             // The replacement has the same length, so the recorded sizes still fit and only the
             // URL comparison can reject it.
             text.replace(text.find("latest"), 6, "LATEST");
             return text;
         }()},
        {"a control byte in a validator",
         [&] {
             std::string text = good;
             // Same length again: a carriage return inside the entity tag has to be refused when
             // reading, because the tag is sent back as a request header.
             text.replace(text.find("\"v1\""), 4, "\"v\r\"");
             return text;
         }()},
        {"another format", "other format\n" + good.substr(good.find('\n') + 1)},
    };
    // Each text overwrites the same file before the lookup, so no case builds on the one before
    // it.
    for (const auto& c : cases) {
        dir.write(file.filename().string(), c.text);
        EXPECT_FALSE(kept.find(manifest_url)) << c.what;
    }
    // A tag carrying CR LF and a header line must either be refused by keep or, if stored, never
    // be found again.
    EXPECT_FALSE(kept.keep(manifest_url, {"\"v1\"\r\nX: y", "", "<filelist/>", ""}) &&
                 kept.find(manifest_url));
}

// The transfer side: validators go out as conditional headers and a 304 means unchanged.
TEST(FetchIfChanged, AsksWithTheValidatorsAndTakes304AsUnchanged) {
    // A 304 comes only when both conditional headers carry exactly the validators of the full
    // answer; any other request gets the 200 with those validators.
    scripted_server_t server([](const std::string& request, int) {
        if (request.find("If-None-Match: \"v1\"\r\n") != std::string::npos &&
            request.find("If-Modified-Since: Mon, 14 Dec 2026 00:00:00 GMT\r\n") !=
                std::string::npos) {
            return scripted_reply_t{
                "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n"};
        }
        return scripted_reply_t{scripted_server_t::answer(
            200, "OK", "<filelist/>",
            "ETag: \"v1\"\r\nLast-Modified: Mon, 14 Dec 2026 00:00:00 GMT\r\n")};
    });
    const std::wstring url = tovik::utf8_to_wide(server.url("/latest.xml"));
    // Empty validators send no conditional headers, so the first fetch gets the whole body.
    tovik::manifest_answer_t fresh = tovik::fetch_if_changed(url, "", "", {});
    EXPECT_FALSE(fresh.unchanged);
    EXPECT_EQ(std::string(fresh.body.begin(), fresh.body.end()), "<filelist/>");
    EXPECT_EQ(fresh.etag, "\"v1\"");
    EXPECT_EQ(fresh.last_modified, "Mon, 14 Dec 2026 00:00:00 GMT");

    tovik::manifest_answer_t again =
        tovik::fetch_if_changed(url, fresh.etag, fresh.last_modified, {});
    EXPECT_TRUE(again.unchanged);
    EXPECT_TRUE(again.body.empty());
    // Two recorded requests show that the unchanged answer was a real second round trip.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(FetchIfChanged, A304NotAskedForIsAFailure) {
    scripted_server_t server([](const std::string&, int) {
        return scripted_reply_t{"HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n"};
    });
    tovik::transfer_limits_t limits;
    // A single attempt keeps the failing fetch from being tried again before it throws.
    limits.attempts = 1;
    EXPECT_THROW(
        tovik::fetch_if_changed(tovik::utf8_to_wide(server.url("/latest.xml")), "", "", limits),
        std::exception);
}

// The update run: the manifest of the last run stands in when its server answers 304.
class KeptManifestRun : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    std::shared_ptr<testing_support::machine_record_t> machine =
        std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    std::string served;
    std::string served_etag = "\"v1\"";
    std::vector<std::string> asked_with;  // the entity tag of each request

    // Each call builds a fresh updater, so whatever a later run knows about the manifest must come
    // from what an earlier run stored.
    tovik::auto_updater_t make() {
        tovik::update_system_t system = testing_support::fake_update_system(machine, dir.path());
        system.fetch_if_changed = [this](const std::wstring&, const std::string& etag,
                                         const std::string&) {
            asked_with.push_back(etag);
            tovik::manifest_answer_t answer;
            // The fake says unchanged only when the request's tag matches the served one, and then
            // sends no body, as a real 304 would.
            answer.unchanged = !etag.empty() && etag == served_etag;
            if (!answer.unchanged) {
                answer.body.assign(served.begin(), served.end());
            }
            answer.etag = served_etag;
            return answer;
        };
        return tovik::auto_updater_t(log.fn(), {}, system);
    }

    std::vector<std::wstring> names(const std::vector<tovik::file_entry_t>& entries) {
        std::vector<std::wstring> out;
        for (const auto& entry : entries) {
            out.push_back(entry.name);
        }
        return out;
    }
};

TEST_F(KeptManifestRun, AnUnchangedManifestIsReadFromTheKeptCopy) {
    dir.write("a.dll", "old");
    served = testing_support::manifest_xml({{"%root%\\a.dll", "http://h/a", "new"}});
    const std::wstring url = tovik::utf8_to_wide(manifest_url);
    // The first run asks without a tag, gets the body and keeps it under tag v1.
    EXPECT_EQ(names(make().get_file_list(L"", url)), std::vector<std::wstring>{L"%root%\\a.dll"});
    // The server now answers 304 only: the list still comes from the manifest's content.
    served = "not the manifest";
    auto again = make();
    EXPECT_EQ(names(again.get_file_list(L"", url)), std::vector<std::wstring>{L"%root%\\a.dll"});
    // The second run sent v1, the tag kept by the first run, and listed a.dll from the kept body,
    // since the served text is no manifest.
    EXPECT_EQ(asked_with, (std::vector<std::string>{"", "\"v1\""}));
    EXPECT_TRUE(
        log.has(logger::level_t::info, "[update] manifest unchanged[" + manifest_url + "]"));

    // A new version replaces the kept copy.
    served_etag = "\"v2\"";
    served = testing_support::manifest_xml({{"%root%\\a.dll", "http://h/a", "old"}});
    auto changed = make();
    // The new body lists a.dll with the content already installed, so the list is empty and
    // nothing_to_update holds, which can only follow if the changed body replaced the kept one.
    EXPECT_TRUE(changed.get_file_list(L"", url).empty());
    EXPECT_TRUE(changed.nothing_to_update());
    // The third run still asked with v1, the tag kept until then.
    EXPECT_EQ(asked_with.back(), "\"v1\"");
}

}  // namespace
