#include "updater/manifest_signature.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"

namespace {

using logger::level_t;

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
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key, secret_key);
    }
    std::string public_text() const { return base64(public_key, sizeof public_key); }
    std::string sign(const std::string& body) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                             secret_key);
        return base64(signature, sizeof signature) + "\n";
    }
};

TEST(ManifestSignature, KeysAreBase64OfThirtyTwoBytes) {
    signer_t signer;
    auto key = tovik::parse_public_key(" " + signer.public_text() + "\r\n");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(std::equal(key->begin(), key->end(), signer.public_key));
    for (const std::string& bad :
         {std::string(), std::string("not base64!"), signer.public_text().substr(4),
          signer.public_text() + "AAAA", signer.sign("x")}) {
        EXPECT_FALSE(tovik::parse_public_key(bad).has_value()) << bad;
    }
}

TEST(ManifestSignature, TravelsBesideTheManifestBeforeItsQuery) {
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
    EXPECT_FALSE(tovik::signature_matches(body + " ", signer.sign(body), key));
    EXPECT_FALSE(tovik::signature_matches(body, other.sign(body), key));
    EXPECT_FALSE(tovik::signature_matches(body, "", key));
    EXPECT_FALSE(tovik::signature_matches(body, "garbage", key));
    std::string flipped = signer.sign(body);
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(tovik::signature_matches(body, flipped, key));
}

// The update run with a manifest signed well, badly or not at all, with and without a key.
struct signed_case_t {
    const char* label;
    bool key_configured;
    const char* signature;  // "good", "bad", "missing"
    bool updates;
    const char* logged;  // start of the error line, or empty
};

class SignedManifests : public testing::TestWithParam<signed_case_t> {};

TEST_P(SignedManifests, AreReadOnlyWhenTheirSignatureHolds) {
    const signed_case_t& the = GetParam();
    testing_support::temp_dir_t dir;
    auto machine = std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    signer_t signer;
    signer_t stranger;
    dir.write("a", "old a");
    std::vector<testing_support::manifest_row_t> rows{{"%root%\\a", "http://h/a", "new a"}};
    std::string manifest = testing_support::manifest_xml(rows);
    machine->bodies[L"http://h/a"] = "new a";
    machine->bodies[L"http://h/latest.xml"] = manifest;
    if (std::string(the.signature) == "good") {
        machine->bodies[L"http://h/latest.xml.sig"] = signer.sign(manifest);
    } else if (std::string(the.signature) == "bad") {
        machine->bodies[L"http://h/latest.xml.sig"] = stranger.sign(manifest);
    }
    tovik::auto_updater_t updater(log.fn(), {},
                                  testing_support::fake_update_system(machine, dir.path()));
    if (the.key_configured) {
        updater.require_signature(tovik::utf8_to_wide(signer.public_text()));
    }
    auto entries = updater.get_file_list(L"", L"http://h/latest.xml");
    EXPECT_EQ(entries.size(), the.updates ? 1u : 0u);
    EXPECT_FALSE(updater.nothing_to_update());
    bool found = std::string(the.logged).empty();
    for (const auto& [level, text] : log.lines) {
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
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedManifests,
    testing::Values(signed_case_t{"GoodWithKey", true, "good", true, ""},
                    signed_case_t{"BadWithKey", true, "bad", false,
                                  "manifest signature bad[http://h/latest.xml.sig]"},
                    signed_case_t{
                        "MissingWithKey", true, "missing", false,
                        "manifest signature missing[http://h/latest.xml.sig] error[404 Not Found]"},
                    signed_case_t{"GoodWithoutKey", false, "good", true, ""},
                    signed_case_t{"BadWithoutKey", false, "bad", true, ""},
                    signed_case_t{"MissingWithoutKey", false, "missing", true, ""}),
    [](const testing::TestParamInfo<signed_case_t>& info) { return info.param.label; });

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

}  // namespace
