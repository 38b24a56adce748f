/*
 * Tests manifest signing with libsodium's Ed25519 keys: reading a base64 public key, placing the
 * signature's URL beside the manifest's, checking a detached signature, and the update run that
 * uses them. signer_t makes a fresh key pair per instance and signs a body the way the manifest's
 * .sig file carries it. SignedManifests drives get_file_list over a table of key, signature, issue
 * time, SHA-256 and earlier accepted issue time, then checks the entries, the error logged,
 * whether the .sig was fetched and what accepted_manifests_t records afterwards. ForgedFiles
 * serves content with the right CRC-32 but different bytes and expects run_self_update to replace
 * and start nothing.
 */
#include "updater/manifest_signature.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/accepted_manifests.hpp"
#include "updater/auto_updater.hpp"

namespace {

using logger::level_t;

// Encodes bytes as padded standard base64. The encoded length includes the terminating NUL that
// sodium_bin2base64 writes, and pop_back drops it.
std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

struct signer_t {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];

    signer_t() {
        // sodium_init returns 0 on first success and 1 when already set up, so both pass; keys
        // must not be made before it has run.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key, secret_key);
    }
    std::string public_text() const { return base64(public_key, sizeof public_key); }
    std::string sign(const std::string& body) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                             secret_key);
        // The trailing newline matches a .sig body as served, so signature_matches has to accept a
        // line end after the base64.
        return base64(signature, sizeof signature) + "\n";
    }
};

TEST(ManifestSignature, KeysAreBase64OfThirtyTwoBytes) {
    signer_t signer;
    // Spaces before the key and CR LF after it are tolerated.
    auto key = tovik::parse_public_key(" " + signer.public_text() + "\r\n");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(std::equal(key->begin(), key->end(), signer.public_key));
    // The bad texts fail for different reasons: empty, not base64, too short with four characters
    // gone, four characters too many, and a signature, whose 64 bytes are not a 32-byte key.
    for (const std::string& bad :
         {std::string(), std::string("not base64!"), signer.public_text().substr(4),
          signer.public_text() + "AAAA", signer.sign("x")}) {
        EXPECT_FALSE(tovik::parse_public_key(bad).has_value()) << bad;
    }
}

TEST(ManifestSignature, TravelsBesideTheManifestBeforeItsQuery) {
    // The .sig suffix goes onto the path, ahead of any query or fragment, which are kept unchanged
    // after it.
    EXPECT_EQ(tovik::signature_url(L"https://h/u/latest.xml"), L"https://h/u/latest.xml.sig");
    EXPECT_EQ(tovik::signature_url(L"https://h/latest.xml?v=2&x"),
              L"https://h/latest.xml.sig?v=2&x");
    EXPECT_EQ(tovik::signature_url(L"http://h/m#top"), L"http://h/m.sig#top");
}

TEST(ManifestSignature, MatchesOnlyTheSignedBytesAndKey) {
    signer_t signer;
    signer_t other;
    const std::string body = "<filelist><file name=\"%root%\\a\"/></filelist>";
    auto key = *tovik::parse_public_key(signer.public_text());
    EXPECT_TRUE(tovik::signature_matches(body, signer.sign(body), key));
    // One added space breaks the match, because the signature covers the exact bytes of the body.
    EXPECT_FALSE(tovik::signature_matches(body + " ", signer.sign(body), key));
    EXPECT_FALSE(tovik::signature_matches(body, other.sign(body), key));
    EXPECT_FALSE(tovik::signature_matches(body, "", key));
    EXPECT_FALSE(tovik::signature_matches(body, "garbage", key));
    std::string flipped = signer.sign(body);
    // The character is always changed to one that differs from the current one, so the decoded
    // signature is altered and must fail.
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(tovik::signature_matches(body, flipped, key));
}

// The update run with a manifest signed well, badly or not at all, issued before or after the
// newest accepted, with and without the SHA-256 of its files, with and without a key.
struct signed_case_t {
    const char* label;
    bool key_configured;
    const char* signature;  // "good", "bad", "missing"
    const char* issued;     // the manifest's issue time, none when empty
    bool sha256;            // the file carries its SHA-256
    const char* accepted;   // the newest issue time accepted before, none when empty
    bool updates;
    const char* logged;  // start of the error line, or empty
    const char* kept;    // the newest issue time accepted afterwards, none when empty
};

class SignedManifests : public testing::TestWithParam<signed_case_t> {};

TEST_P(SignedManifests, AreReadOnlyWhenTheirSignatureHoldsAndTheyAreNoOlder) {
    const signed_case_t& the = GetParam();
    testing_support::temp_dir_t dir;
    auto machine = std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    signer_t signer;
    signer_t stranger;
    dir.write("a", "old a");
    // The accepted file holds one line per URL, issue time then URL; the line for other.xml must
    // come through every case untouched, as the last check shows.
    if (std::string(the.accepted) != "") {
        dir.write("config/accepted_manifests",
                  "5 http://h/other.xml\n" + std::string(the.accepted) + " http://h/latest.xml\n");
    }
    // The entry's CRC is that of the new content, so the installed "old a" differs and the file is
    // listed whenever the manifest is accepted.
    std::vector<testing_support::manifest_line_t> lines{
        {"%root%\\a", "http://h/a", testing_support::crc_hex("new a"),
         the.sha256 ? testing_support::sha256_hex("new a") : ""}};
    std::string manifest = testing_support::manifest_text(lines, the.issued);
    machine->bodies[L"http://h/a"] = "new a";
    machine->bodies[L"http://h/latest.xml"] = manifest;
    // A missing signature leaves the .sig URL unserved, which the fake answers with 404 Not Found,
    // as the MissingWithKey log line shows.
    if (std::string(the.signature) == "good") {
        machine->bodies[L"http://h/latest.xml.sig"] = signer.sign(manifest);
    } else if (std::string(the.signature) == "bad") {
        // Signed by another key pair, the signature is well formed but does not match the
        // configured key.
        machine->bodies[L"http://h/latest.xml.sig"] = stranger.sign(manifest);
    }
    tovik::auto_updater_t updater(log.fn(), {},
                                  testing_support::fake_update_system(machine, dir.path()));
    // Without require_signature the manifest is read unsigned and no .sig is fetched.
    if (the.key_configured) {
        updater.require_signature(tovik::utf8_to_wide(signer.public_text()));
    }
    auto entries = updater.get_file_list(L"", L"http://h/latest.xml");
    EXPECT_EQ(entries.size(), the.updates ? 1u : 0u);
    // nothing_to_update stays false even when the manifest is refused, so a refusal is never
    // reported as being up to date.
    EXPECT_FALSE(updater.nothing_to_update());
    bool found = std::string(the.logged).empty();
    for (const auto& [level, text] : log.lines) {
        // rfind at position 0 tests that an error line starts with the expected text, leaving
        // whatever follows it free.
        found |=
            level == level_t::error && text.rfind(std::string("[update] ") + the.logged, 0) == 0;
    }
    EXPECT_TRUE(found) << the.logged;
    // without a key the signature is never asked for
    bool asked = false;
    for (const auto& url : machine->fetched) {
        asked |= url == L"http://h/latest.xml.sig";
    }
    EXPECT_EQ(asked, the.key_configured);
    tovik::accepted_manifests_t accepted(dir.path() / "config/accepted_manifests");
    // newest gives 0 for a URL with no record, which the table writes as an empty text.
    EXPECT_EQ(accepted.newest("http://h/latest.xml"),
              std::string(the.kept).empty() ? 0u : std::stoull(the.kept));
    EXPECT_EQ(accepted.newest("http://h/other.xml"), std::string(the.accepted).empty() ? 0u : 5u);
}

// Replayed (issued 100, accepted 200) is refused and 200 stays, while AsOldAsAccepted shows that
// an equal time passes, so only strictly older ones are refused. WithoutSha256 is refused file by
// file yet still records 100, so the manifest is accepted before its files are checked. 1e3 is not
// read as an issue time. GoodWithoutKey leaves 200 in place despite issuing 100, because without a
// key issue times are neither checked nor recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedManifests,
    testing::Values(
        signed_case_t{"GoodWithKey", true, "good", "100", true, "", true, "", "100"},
        signed_case_t{"NewerThanAccepted", true, "good", "300", true, "200", true, "", "300"},
        // the same publication fetched again
        signed_case_t{"AsOldAsAccepted", true, "good", "200", true, "200", true, "", "200"},
        signed_case_t{"Replayed", true, "good", "100", true, "200", false,
                      "manifest older than accepted[http://h/latest.xml] issued[100] "
                      "accepted[200]",
                      "200"},
        signed_case_t{"WithoutIssueTime", true, "good", "", true, "", false,
                      "manifest issue time missing[http://h/latest.xml]", ""},
        signed_case_t{"IssueTimeNoNumber", true, "good", "1e3", true, "", false,
                      "manifest issue time missing[http://h/latest.xml]", ""},
        signed_case_t{"WithoutSha256", true, "good", "100", false, "", false,
                      "refuse file[%root%\\a], it has no sha256", "100"},
        signed_case_t{"BadWithKey", true, "bad", "300", true, "200", false,
                      "manifest signature bad[http://h/latest.xml.sig]", "200"},
        signed_case_t{"MissingWithKey", true, "missing", "100", true, "", false,
                      "manifest signature missing[http://h/latest.xml.sig] error[404 Not Found]",
                      ""},
        // unsigned manifests are taken as they always were
        signed_case_t{"GoodWithoutKey", false, "good", "100", false, "200", true, "", "200"},
        signed_case_t{"BadWithoutKey", false, "bad", "", false, "", true, "", ""},
        signed_case_t{"MissingWithoutKey", false, "missing", "", false, "", true, "", ""}),
    [](const testing::TestParamInfo<signed_case_t>& info) { return info.param.label; });

// A key that cannot be parsed does not fall back to unsigned reading: the list is empty and the
// log quotes the key text.
TEST(SignedManifestsKey, ThatCannotBeReadRefusesEveryManifest) {
    testing_support::temp_dir_t dir;
    auto machine = std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    machine->bodies[L"http://h/latest.xml"] = "<filelist/>";
    tovik::auto_updater_t updater(log.fn(), {},
                                  testing_support::fake_update_system(machine, dir.path()));
    updater.require_signature(L"not a key");
    EXPECT_TRUE(updater.get_file_list(L"", L"http://h/latest.xml").empty());
    EXPECT_FALSE(updater.nothing_to_update());
    EXPECT_TRUE(log.has(level_t::error, "[update] manifest public key invalid[not a key]"));
}

// A signed manifest whose file is served as other content with the same CRC-32: nothing is
// replaced, and a forged updater is never started.
struct forged_case_t {
    const char* label;
    const char* forged_name;  // the file served forged
};

class ForgedFiles : public testing::TestWithParam<forged_case_t> {};

TEST_P(ForgedFiles, WithTheRightCrcReplaceNothing) {
    testing_support::temp_dir_t dir;
    auto machine = std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    signer_t signer;
    dir.write("a", "old a");
    dir.write("update", "old updater");
    std::vector<testing_support::manifest_row_t> rows{
        {"%root%\\a", "http://h/a", "new a"}, {"%root%\\update", "http://h/u", "new updater"}};
    std::string manifest = testing_support::signed_manifest_xml(rows, "100");
    machine->bodies[L"http://h/update.xml"] = manifest;
    machine->bodies[L"http://h/update.xml.sig"] = signer.sign(manifest);
    for (const auto& row : rows) {
        std::string served = row.content;
        if (row.name == GetParam().forged_name) {
            // The forged content ends in four bytes that steer its CRC-32 to the original's; the
            // assertion confirms it, so only the SHA-256 in the signed manifest can tell the two
            // apart.
            served = testing_support::same_crc_as(row.content, "#!/bin/sh\nevil\n");
            ASSERT_EQ(tovik::crc32_of(served), tovik::crc32_of(row.content));
        }
        machine->bodies[tovik::utf8_to_wide(row.url)] = served;
    }
    tovik::auto_updater_t updater(log.fn(), {L"update"},
                                  testing_support::fake_update_system(machine, dir.path()));
    updater.require_signature(tovik::utf8_to_wide(signer.public_text()));
    // In both cases neither file is replaced, including the one served correctly, so no file is
    // replaced when any one fails its SHA-256.
    EXPECT_FALSE(updater.run_self_update(L"", L"http://h/update.xml"));
    EXPECT_EQ(dir.read("a"), "old a");
    EXPECT_EQ(dir.read("update"), "old updater");
    EXPECT_TRUE(machine->started.empty());
    EXPECT_TRUE(log.has(level_t::error, std::string("[update] replace file[") +
                                            GetParam().forged_name + "] error[sha256 not equal]"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgedFiles,
                         testing::Values(forged_case_t{"Data", "%root%\\a"},
                                         forged_case_t{"Updater", "%root%\\update"}),
                         [](const testing::TestParamInfo<forged_case_t>& info) {
                             return info.param.label;
                         });

}  // namespace
