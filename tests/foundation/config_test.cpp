/*
 * Tests reading and writing INI values in files named relative to the directory given to
 * set_exe_dir, which SetUp points at a fresh temporary directory. Reads must be case-insensitive
 * and trim names, use the first matching section, strip only matched quotes and cut values at 255
 * characters. Writes must touch only the target line or append to its section, keep line endings
 * and a UTF-16 file's encoding, and fail when the folder is missing. ini_text_to_bool is checked
 * against a numeric rule.
 */
#include "foundation/config.hpp"

#include <gtest/gtest.h>

#include "foundation/exe_dir.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik {
namespace {

class ConfigTest : public ::testing::Test {
protected:
    // Every relative path below resolves against the temporary directory, so each test starts with
    // no config file.
    void SetUp() override { set_exe_dir(dir.path()); }
    void config(const std::string& text) { dir.write("config/config.ini", text); }
    std::wstring read(const std::wstring& section, const std::wstring& key,
                      const std::wstring& def = L"default") {
        return read_ini_value(L"config/config.ini", section, key, def);
    }
    testing_support::temp_dir_t dir;
};

TEST_F(ConfigTest, ReadsWithProfileSemantics) {
    config(
        "; comment line\n"
        "[Web]\n"
        "  Scale =  on  \n"
        "quoted=\"with blanks \"\n"
        "single='x'\n"
        "lopsided=\"x\n"
        "; debug=on\n"
        "empty=\n"
        "[web]\n"
        "scale=second section is never read\n"
        "[other]\n"
        "debug=wrong section\n");
    struct {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"web", L"scale", L"on"},          {L"WEB", L"SCALE", L"on"},
        {L" web ", L" scale ", L"on"},      {L"web", L"quoted", L"with blanks "},
        {L"web", L"single", L"x"},          {L"web", L"lopsided", L"\"x"},
        {L"web", L"debug", L"default"},     {L"web", L"empty", L""},
        {L"missing", L"scale", L"default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
}

TEST_F(ConfigTest, MissingFileGivesDefaultWithoutTrailingBlanks) {
    // No file exists here, and even the default loses its trailing blanks: "0  " comes back as
    // "0".
    EXPECT_EQ(read(L"log", L"level", L"0  "), L"0");
}

TEST_F(ConfigTest, LongValueIsCutTo255Characters) {
    config("[config]\nurl=" + std::string(300, 'u') + "\n");
    // 300 characters are written and only the first 255 are read back.
    EXPECT_EQ(read(L"config", L"url"), std::wstring(255, L'u'));
}

TEST_F(ConfigTest, BothSpellingsOfThePathNameOneFile) {
    config("[config]\nmode=nb\n");
    auto joined = (std::filesystem::path("config") / "config.ini").wstring();
    EXPECT_EQ(read_ini_value(joined, L"config", L"mode", L""), L"nb");
    EXPECT_EQ(read_ini_value(L"config\\config.ini", L"config", L"mode", L""), L"nb");
    // Forward slashes, backslashes and a leading slash all name the same file under the set
    // directory.
    EXPECT_EQ(read_ini_value(L"/config/config.ini", L"config", L"mode", L""), L"nb");
    ASSERT_TRUE(write_ini_value(joined, L"config", L"mode", L"pc"));
    EXPECT_EQ(read(L"config", L"mode"), L"pc");
}

TEST_F(ConfigTest, WriteCreatesFileAndSection) {
    std::filesystem::create_directories(dir.path() / "config");
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"biz", L"activity_id", L"77"));
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"config", L"gid", L"B12"));
    // A newly created file gets bare "\n" line endings, and each new section is appended after the
    // last one.
    EXPECT_EQ(dir.read("config/config.ini"), "[biz]\nactivity_id=77\n[config]\ngid=B12\n");
}

TEST_F(ConfigTest, WriteKeepsTheRestOfTheFileByteForByte) {
    config("; keep me\r\n[config]\r\nGid = old \r\nlock=on\r\n\r\n[web]\r\nscale=off\r\n");
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"CONFIG", L"gid", L"B1"));
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"config", L"url", L"http://x/"));
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"web", L"debug", L"on"));
    // The key is matched case-insensitively, and its whole line is rewritten as key=value using
    // the key as passed. New keys go after the section's last entry, ahead of the blank line
    // before [web], and the CRLF endings are kept.
    EXPECT_EQ(dir.read("config/config.ini"),
              "; keep me\r\n[config]\r\ngid=B1\r\nlock=on\r\nurl=http://x/\r\n\r\n"
              "[web]\r\nscale=off\r\ndebug=on\r\n");
}

TEST_F(ConfigTest, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(write_ini_value(L"nowhere/config.ini", L"a", L"b", L"c"));
}

TEST_F(ConfigTest, Utf16FileIsReadAndKeepsItsEncoding) {
    // A UTF-16 little-endian byte order mark, then each ASCII character followed by a zero byte.
    std::string bytes = "\xFF\xFE";
    for (char c : std::string("[config]\r\nurl=http://a/\r\n")) {
        bytes += c;
        bytes += '\0';
    }
    config(bytes);
    EXPECT_EQ(read(L"config", L"url"), L"http://a/");
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"config", L"url", L"http://b/"));
    std::string written = dir.read("config/config.ini");
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(read(L"config", L"url"), L"http://b/");
}

TEST_F(ConfigTest, Utf8ValuesSurviveARoundTrip) {
    ASSERT_TRUE(std::filesystem::create_directories(dir.path() / "config"));
    // Two non-ASCII characters that must come back unchanged after a write and a read.
    const std::wstring value{0x7F51, 0x5427};
    ASSERT_TRUE(write_ini_value(L"config/config.ini", L"biz", L"name", value));
    EXPECT_EQ(read(L"biz", L"name"), value);
}

TEST(IniTextToBool, FollowsTheNumberRule) {
    struct {
        const wchar_t* text;
        bool expected;
    } cases[] = {
        {L"1", true},    {L"true", true},   {L"257", true}, {L"  1", true},
        {L"1abc", true}, {L"0", false},     {L"2", false},  {L"TRUE", false},
        {L"yes", false}, {L"", false},      {L"-1", false}, {L"4294967553", false},
        {L"513", true},  {L" true", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini_text_to_bool(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tovik
