// The signing tool and the real update program together: a key made and a manifest signed by
// the tool let the program update; an unsigned or altered manifest is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/updater/e2e_install.hpp"
#include "tests/updater/file_server.hpp"
#include "tests/updater/manifest_text.hpp"
#include "updater/manifest_signature.hpp"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Runs a program to its end; its standard output.
std::string output_of(const std::vector<std::string>& words, int* code) {
    // Each word is wrapped in single quotes for the shell, and stdout goes to a file in a
    // temporary directory that is read back. stderr is not captured. code receives std::system's
    // raw status, which the tests only compare with zero.
    testing_support::temp_dir_t out;
    std::string command;
    for (const auto& word : words) {
        command += "'" + word + "' ";
    }
    *code = std::system((command + "> '" + (out.path() / "out").string() + "'").c_str());
    return testing_support::read_file(out.path() / "out");
}

// Each test starts from a fresh key made by the signing tool and an install whose
// config/update.ini carries the matching public key. The file a is installed as "old a" and served
// as "new a".
class SignedUpdate : public testing::Test {
protected:
    testing_support::temp_dir_t keys;
    testing_support::temp_dir_t install;
    testing_support::file_server_t server;
    const std::string client_name = testing_support::unique_client_name("signed_e2e_client");
    std::string public_key;

    void SetUp() override {
        int code = 0;
        // keygen writes the secret key to manifest.key and prints the public key. Trailing
        // newlines are stripped because the key goes on one line of update.ini.
        public_key = output_of({MANIFEST_SIGN, "keygen", secret().string()}, &code);
        ASSERT_EQ(code, 0);
        while (!public_key.empty() && public_key.back() == '\n') {
            public_key.pop_back();
        }
        fs::copy_file(UPDATE_PROGRAM, install.path() / "update");
        fs::copy_file(STAND_IN_CLIENT, install.path() / client_name);
        install.write("config/update.ini", "[update]\nself_url=" + server.url("/self.xml") +
                                               "\nurl=" + server.url("/latest.xml") + "\nexe=" +
                                               client_name + "\npublic_key=" + public_key + "\n");
        server.put("/a", {"new a"});
        install.write("a", "old a");
    }

    // Path of the secret key file inside keys.
    fs::path secret() const { return keys.path() / "manifest.key"; }

    // Signs text with the tool; the signature file's content.
    std::string signed_by_tool(const std::string& name, const std::string& text) {
        // The tool writes its signature beside the signed file as name.sig. EXPECT is used rather
        // than ASSERT because gtest's ASSERT macros need a function returning void.
        auto file = keys.write(name, text);
        int code = 0;
        output_of({MANIFEST_SIGN, "sign", secret().string(), file.string()}, &code);
        EXPECT_EQ(code, 0);
        return testing_support::read_file(file.string() + ".sig");
    }

    std::string run_update() {
        // The exit status is not checked. Every run, refused ones included, waits for the client's
        // .started line, so the updater starts the client whether or not it accepted a manifest.
        // Log files from earlier runs in the same install are joined too.
        pid_t id = testing_support::spawn(install.path() / "update", {});
        EXPECT_GT(id, 0);
        testing_support::wait_exit(id);
        testing_support::wait_for_lines(install.path() / (client_name + ".started"), 1);
        std::string text;
        for (const auto& file : fs::directory_iterator(install.path() / "log")) {
            text += testing_support::read_file(file.path());
        }
        return text;
    }

    // A manifest of the file a with this content, issued at that time.
    std::string manifest(const std::string& content = "new a",
                         const std::string& issued = "100") const {
        // CRC and SHA-256 come from content, not from the body publish serves, so a test can pair
        // a manifest with a different body. issued is the time the updater compares between runs.
        return testing_support::manifest_text(
            {{"%root%\\a", server.url("/a"), testing_support::crc_hex(content),
              testing_support::sha256_hex(content)}},
            issued);
    }

    // Publishes both manifests, signed by the tool, and the file a served as this body.
    void publish(const std::string& latest, const std::string& served) {
        // The updater's own manifest lists nothing and is issued at 1; the tool signs both
        // manifests.
        const std::string self = "<filelist issued=\"1\"/>";
        server.put("/self.xml", {self});
        server.put("/self.xml.sig", {signed_by_tool("self.xml", self)});
        server.put("/latest.xml", {latest});
        server.put("/latest.xml.sig", {signed_by_tool("latest.xml", latest)});
        server.put("/a", {served});
    }
};

TEST_F(SignedUpdate, TheToolsKeyIsPrivateAndItsSignaturesVerify) {
    struct stat about {};
    // keygen leaves the secret key readable and writable by its owner only.
    ASSERT_EQ(stat(secret().c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    auto key = tovik::parse_public_key(public_key);
    ASSERT_TRUE(key.has_value()) << public_key;
    std::string signature = signed_by_tool("m.xml", manifest());
    // A signature made by the tool verifies through tovik::signature_matches against the printed
    // public key.
    EXPECT_TRUE(tovik::signature_matches(manifest(), signature, *key));
    // an existing key is never overwritten
    int code = 0;
    output_of({MANIFEST_SIGN, "keygen", secret().string()}, &code);
    EXPECT_NE(code, 0);
    // nor is a manifest signed that updaters would refuse: without issue time or SHA-256
    const std::string unstamped = testing_support::manifest_text(
        {{"%root%\\a", server.url("/a"), testing_support::crc_hex("new a"),
          testing_support::sha256_hex("new a")}});
    const std::string unhashed = testing_support::manifest_text(
        {{"%root%\\a", server.url("/a"), testing_support::crc_hex("new a")}}, "100");
    // unstamped lacks the issued argument and unhashed lacks the SHA-256. For each, the tool fails
    // and leaves no .sig; both cases reuse the same file name.
    for (const std::string& refused : {unstamped, unhashed}) {
        auto file = keys.write("refused.xml", refused);
        output_of({MANIFEST_SIGN, "sign", secret().string(), file.string()}, &code);
        EXPECT_NE(code, 0) << refused;
        EXPECT_FALSE(fs::exists(file.string() + ".sig")) << refused;
    }
}

TEST_F(SignedUpdate, ASignedManifestUpdates) {
    publish(manifest(), "new a");
    // With a good signature, no line about the manifest signature appears.
    std::string log = run_update();
    EXPECT_EQ(install.read("a"), "new a");
    EXPECT_THAT(log, testing::Not(HasSubstr("manifest signature")));
}

TEST_F(SignedUpdate, AnAlteredOrUnsignedManifestIsRefused) {
    std::string altered = manifest();
    server.put("/latest.xml", {altered});
    // The signature belongs to other text, so latest.xml fails its check, while self.xml has no
    // .sig at all. The log names each by its signature URL, and a keeps its old content.
    server.put("/latest.xml.sig", {signed_by_tool("latest.xml", "<filelist issued=\"1\"/>")});
    // the updater's own manifest has no signature at all
    server.put("/self.xml", {"<filelist issued=\"1\"/>"});
    std::string log = run_update();
    EXPECT_EQ(install.read("a"), "old a");
    EXPECT_THAT(log, HasSubstr("[error] [update] manifest signature bad[" +
                               server.url("/latest.xml.sig") + "]"));
    EXPECT_THAT(log, HasSubstr("[error] [update] manifest signature missing[" +
                               server.url("/self.xml.sig") + "]"));
}

TEST_F(SignedUpdate, AnOlderManifestReplayedIsRefusedAndARollbackIsPublishedLater) {
    // The first run accepts issue time 200 and installs new a.
    publish(manifest("new a", "200"), "new a");
    run_update();
    ASSERT_EQ(install.read("a"), "new a");
    // an attacker serves the earlier release's manifest, with its good signature
    publish(manifest("old a", "100"), "old a");
    // A correctly signed manifest issued at 100 is refused because 200 was accepted before, and a
    // stays new.
    std::string log = run_update();
    EXPECT_EQ(install.read("a"), "new a");
    EXPECT_THAT(log, HasSubstr("[error] [update] manifest older than accepted[" +
                               server.url("/latest.xml") + "] issued[100] accepted[200]"));
    // the publisher rolls back with the earlier files in a manifest issued later
    publish(manifest("old a", "300"), "old a");
    // The old content issued at 300 is accepted, so the refusal rests on issue time, not on
    // content.
    run_update();
    EXPECT_EQ(install.read("a"), "old a");
}

TEST_F(SignedUpdate, AFileWithTheRightCrcButOtherContentIsNeverInstalled) {
    // same_crc_as yields a body other than "new a" with the same CRC, as the assert confirms, so
    // only the SHA-256 can tell the two apart.
    const std::string forged = testing_support::same_crc_as("new a", "forged a");
    ASSERT_EQ(testing_support::crc_hex(forged), testing_support::crc_hex("new a"));
    // the updater's own manifest points at a forged updater too
    const std::string genuine = testing_support::new_version_of(UPDATE_PROGRAM, "updater v2");
    const std::string self = testing_support::manifest_text(
        {{"%root%\\update", server.url("/update"), testing_support::crc_hex(genuine),
          testing_support::sha256_hex(genuine)}},
        "100");
    publish(manifest(), forged);
    server.put("/self.xml", {self});
    server.put("/self.xml.sig", {signed_by_tool("self.xml", self)});
    server.put("/update", {testing_support::same_crc_as(genuine, "#!/bin/sh\nexit 0\n")});
    const std::string before = testing_support::read_file(install.path() / "update");
    std::string log = run_update();
    // Neither a nor the installed update program changes, each refusal is logged as a SHA-256
    // mismatch, and no line about running the auto update executor appears.
    EXPECT_EQ(install.read("a"), "old a");
    EXPECT_EQ(testing_support::read_file(install.path() / "update"), before);
    EXPECT_THAT(log, HasSubstr("[error] [update] replace file[%root%\\update] error[sha256 not "
                               "equal]"));
    EXPECT_THAT(log, HasSubstr("[error] [update] replace file[%root%\\a] error[sha256 not "
                               "equal]"));
    EXPECT_THAT(log, testing::Not(HasSubstr("run auto update executor")));
}

}  // namespace
