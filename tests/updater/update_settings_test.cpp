/*
 * Checks how the update settings read config/config.ini and config/update.ini from the program's
 * own folder: the netbar mode flag, the two manifest URLs, and the client's file name, folder and
 * path. Each test points the exe dir at a fresh temporary directory and writes only the ini files
 * it needs. The getters are called after each write and reflect the files as they are at that
 * moment. With no files, no URL is named and the defaults apply.
 */
#include "updater/update_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/exe_dir.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Has no trailing slash; one test adds one to show that the derived URLs still get a single
// separator.
const std::wstring server = L"https://update.skivora.test";

class UpdateSettings : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    void SetUp() override { tovik::set_exe_dir(dir.path()); }
    // Rewrites the whole config.ini each time, so every call replaces the line written before.
    void mode(const std::string& line) {
        dir.write("config/config.ini", "[config]\n" + line + "\n");
    }
    void update_ini(const std::string& lines) {
        dir.write("config/update.ini", "[update]\n" + lines + "\n");
    }
    // Ends with a separator because client_dir returns the folder in that form.
    std::wstring own_dir() const { return tovik::utf8_to_wide(dir.path().string()) + L"/"; }
};

TEST_F(UpdateSettings, WithoutFilesNoServerIsNamedAndTheDefaultsApply) {
    EXPECT_FALSE(tovik::is_netbar_mode());
    EXPECT_EQ(tovik::self_manifest_url(), L"");
    EXPECT_EQ(tovik::client_manifest_url(), L"");
    EXPECT_EQ(tovik::client_exe_name(), L"skivora");
    EXPECT_EQ(tovik::client_dir(), own_dir());
    EXPECT_EQ(tovik::client_exe_path(), own_dir() + L"skivora");
}

TEST_F(UpdateSettings, NetbarModeIsExactlyNb) {
    struct case_t {
        std::string line;
        bool netbar;
    };
    // Only the exact lowercase value counts; a different case, a quoted value with a space, a
    // longer value, an empty value or another key all read as not netbar.
    for (const case_t& row :
         {case_t{"mode=nb", true}, case_t{"mode=NB", false}, case_t{"mode=\"nb \"", false},
          case_t{"mode=nbx", false}, case_t{"mode=", false}, case_t{"other=nb", false}}) {
        mode(row.line);
        EXPECT_EQ(tovik::is_netbar_mode(), row.netbar) << row.line;
    }
}

TEST_F(UpdateSettings, TheServerNamesTheManifestsBelowIt) {
    // The trailing slash is not doubled when the manifest paths are joined below it.
    update_ini("server=" + tovik::wide_to_utf8(server) + "/");
    EXPECT_EQ(tovik::self_manifest_url(), server + L"/update/pelto/clients/update.xml");
    EXPECT_EQ(tovik::client_manifest_url(), server + L"/update/pelto/clients/latest.xml");
}

// In netbar mode only the derived client manifest changes, to nblatest.xml, while an explicit url
// wins whatever the mode is.
TEST_F(UpdateSettings, NetbarModeChangesOnlyTheDefaultClientManifest) {
    mode("mode=nb");
    update_ini("server=" + tovik::wide_to_utf8(server));
    EXPECT_EQ(tovik::client_manifest_url(), server + L"/update/pelto/clients/nblatest.xml");
    EXPECT_EQ(tovik::self_manifest_url(), server + L"/update/pelto/clients/update.xml");
    update_ini("server=" + tovik::wide_to_utf8(server) + "\nurl=http://127.0.0.1:8080/mine.xml");
    EXPECT_EQ(tovik::client_manifest_url(), L"http://127.0.0.1:8080/mine.xml");
    mode("mode=");
    EXPECT_EQ(tovik::client_manifest_url(), L"http://127.0.0.1:8080/mine.xml");
}

TEST_F(UpdateSettings, ExplicitValuesWin) {
    // path is given without a trailing separator, unlike the default client_dir.
    update_ini("self_url=http://h/self.xml\nexe=client-bin\npath=/opt/elsewhere");
    EXPECT_EQ(tovik::self_manifest_url(), L"http://h/self.xml");
    EXPECT_EQ(tovik::client_exe_name(), L"client-bin");
    // a folder without its trailing separator still joins with the file name
    EXPECT_EQ(tovik::client_exe_path(), L"/opt/elsewhere/client-bin");
}

}  // namespace
