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
    testing_support::temp_dir_t out;
    std::string command;
    for (const auto& word : words) {
        command += "'" + word + "' ";
    }
    *code = std::system((command + "> '" + (out.path() / "out").string() + "'").c_str());
    return testing_support::read_file(out.path() / "out");
}

class SignedUpdate : public testing::Test {
protected:
    testing_support::temp_dir_t keys;
    testing_support::temp_dir_t install;
    testing_support::file_server_t server;
    const std::string client_name = testing_support::unique_client_name("signed_e2e_client");
    std::string public_key;

    void SetUp() override {
        int code = 0;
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

    fs::path secret() const { return keys.path() / "manifest.key"; }

    // Signs text with the tool; the signature file's content.
    std::string signed_by_tool(const std::string& name, const std::string& text) {
        auto file = keys.write(name, text);
        int code = 0;
        output_of({MANIFEST_SIGN, "sign", secret().string(), file.string()}, &code);
        EXPECT_EQ(code, 0);
        return testing_support::read_file(file.string() + ".sig");
    }

    std::string run_update() {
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

    std::string manifest() const {
        return testing_support::manifest_text(
            {{"%root%\\a", server.url("/a"), testing_support::crc_hex("new a")}});
    }
};

TEST_F(SignedUpdate, TheToolsKeyIsPrivateAndItsSignaturesVerify) {
    struct stat about {};
    ASSERT_EQ(stat(secret().c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    auto key = tovik::parse_public_key(public_key);
    ASSERT_TRUE(key.has_value()) << public_key;
    std::string signature = signed_by_tool("m.xml", manifest());
    EXPECT_TRUE(tovik::signature_matches(manifest(), signature, *key));
    // an existing key is never overwritten
    int code = 0;
    output_of({MANIFEST_SIGN, "keygen", secret().string()}, &code);
    EXPECT_NE(code, 0);
}

TEST_F(SignedUpdate, ASignedManifestUpdates) {
    server.put("/self.xml", {"<filelist/>"});
    server.put("/self.xml.sig", {signed_by_tool("self.xml", "<filelist/>")});
    server.put("/latest.xml", {manifest()});
    server.put("/latest.xml.sig", {signed_by_tool("latest.xml", manifest())});
    std::string log = run_update();
    EXPECT_EQ(install.read("a"), "new a");
    EXPECT_THAT(log, testing::Not(HasSubstr("manifest signature")));
}

TEST_F(SignedUpdate, AnAlteredOrUnsignedManifestIsRefused) {
    std::string altered = manifest();
    server.put("/latest.xml", {altered});
    server.put("/latest.xml.sig", {signed_by_tool("latest.xml", "<filelist/>")});
    // the updater's own manifest has no signature at all
    server.put("/self.xml", {"<filelist/>"});
    std::string log = run_update();
    EXPECT_EQ(install.read("a"), "old a");
    EXPECT_THAT(log, HasSubstr("[error] [update] manifest signature bad[" +
                               server.url("/latest.xml.sig") + "]"));
    EXPECT_THAT(log, HasSubstr("[error] [update] manifest signature missing[" +
                               server.url("/self.xml.sig") + "]"));
}

}  // namespace
