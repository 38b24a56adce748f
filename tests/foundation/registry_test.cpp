/*
 * Tests reading string values of machine-wide keys from a registry export file. export_text builds
 * one export with escapes, a default value, duplicate names, a deleted value, dword and hex(2)
 * values, a long value and a current-user section. Each export is stored in UTF-16LE with a
 * byte-order mark, in UTF-8 with a byte-order mark, and in plain UTF-8. Missing, too long or
 * unparsable values give an empty text.
 */
#include "foundation/registry.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace {

const std::string nbid_key = "SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}";
// A subkey of nbid_key, kept in its own section of the export.
const std::string client_key = nbid_key + "\\kvoskclient";

// A store as regedit exports it, with Windows line ends.
std::string export_text(const std::string& long_value) {
    // Later and later differ only in case, so the later line should win. Gone is set and then
    // removed with =-. The Path value continues onto the next line after a trailing backslash.
    return "Windows Registry Editor Version 5.00\r\n"
           "\r\n"
           "[HKEY_LOCAL_MACHINE\\" +
           client_key +
           "]\r\n"
           "\"InstDir\"=\"C:\\\\Tools\"\r\n"
           "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
           "@=\"default text\"\r\n"
           "\"Later\"=\"first\"\r\n"
           "\"later\"=\"second\"\r\n"
           "\"Gone\"=\"x\"\r\n"
           "\"Gone\"=-\r\n"
           "\"Count\"=dword:00000041\r\n"
           "\"Path\"=hex(2):25,00,41,00,\\\r\n"
           "  25,00,00,00\r\n"
           "\"Long\"=\"" +
           long_value +
           "\"\r\n"
           "\r\n"
           "[HKEY_LOCAL_MACHINE\\" +
           nbid_key +
           "]\r\n"
           "\"netbarname\"=\"\xe7\xbd\x91\xe5\x90\xa7\"\r\n"
           "\"nbid\"=\"1234\"\r\n"
           "\r\n"
           "[HKEY_CURRENT_USER\\" +
           nbid_key +
           "]\r\n"
           "\"agid\"=\"not machine-wide\"\r\n";
}

// Two bytes per character, low byte first: 'A' (0x41) becomes 41 00.
std::string utf16le_with_mark(const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : tovik::utf8_to_wide(utf8)) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

struct value_case_t {
    std::string key;
    std::string name;
    std::string expected;
};

// The folder name carries the process id so that parallel test processes don't share a store; each
// test removes it on teardown.
class registry_test : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("skivora registry " + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Each call overwrites the same hklm.reg.
    std::filesystem::path store(const std::string& bytes) {
        const auto path = folder_ / "hklm.reg";
        tovik::write_whole_file(path, bytes);
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(registry_test, reads_string_values_of_utf16_and_utf8_exports) {
    // 1,023 bytes and the NUL fill the 1,024-byte buffer exactly.
    const std::string fitting(1023, 'v');
    // Key and value names match without regard to case, and the last duplicate wins. A deleted
    // value reads as empty, and @ is the default value. netbarname must come back in cp936, and
    // the current-user agid is never read.
    const std::vector<value_case_t> cases = {
        {client_key, "InstDir", "C:\\Tools"},
        {client_key, "instdir", "C:\\Tools"},
        {"software\\{3798be84-4e13-4B81-b8cf-5063730ff905}\\KVOSKCLIENT", "InstDir", "C:\\Tools"},
        {client_key, "Quoted", "say \"hi\""},
        {client_key, "", "default text"},
        {client_key, "Later", "second"},
        {client_key, "Gone", ""},
        {client_key, "Count", "A"},
        {client_key, "Path", "%A%"},
        {client_key, "Long", fitting},
        {client_key, "Missing", ""},
        {nbid_key, "InstDir", ""},
        {nbid_key, "nbid", "1234"},
        {nbid_key, "netbarname", tovik::wide_to_cp936(L"\u7f51\u5427")},
        {nbid_key, "agid", ""},
        {"SOFTWARE\\Missing", "InstDir", ""},
    };
    const std::string utf8 = export_text(fitting);
    // The same cases must pass for all three encodings of one export.
    for (const auto& bytes : {utf16le_with_mark(utf8), "\xEF\xBB\xBF" + utf8, utf8}) {
        const auto path = store(bytes);
        for (const auto& c : cases) {
            EXPECT_EQ(tovik::read_hklm_string(path, c.key, c.name), c.expected)
                << c.key << " " << c.name << " in a store of " << bytes.size() << " bytes";
        }
    }
}

TEST_F(registry_test, gives_the_eight_characters_of_a_tools_folder) {
    // Built with an empty Long value.
    const auto value =
        tovik::read_hklm_string(store(utf16le_with_mark(export_text(""))), client_key, "InstDir");
    // Eight characters and no trailing backslash, so appending a file name gives a well-formed
    // path.
    EXPECT_EQ(value.size(), 8u);
    EXPECT_EQ(value + "\\prerun.exe", "C:\\Tools\\prerun.exe");
}

TEST_F(registry_test, leaves_out_values_longer_than_the_buffer) {
    // 1,024 characters leave no room for the NUL, so Long alone is dropped while the rest of the
    // section still reads.
    const auto path = store(export_text(std::string(1024, 'v')));
    EXPECT_EQ(tovik::read_hklm_string(path, client_key, "Long"), "");
    EXPECT_EQ(tovik::read_hklm_string(path, client_key, "InstDir"), "C:\\Tools");
}

TEST_F(registry_test, gives_empty_texts_for_a_missing_or_broken_store) {
    EXPECT_EQ(tovik::read_hklm_string(folder_ / "absent.reg", client_key, "InstDir"), "");
    // The inputs are an empty store and a UTF-16 store that doesn't decode. Then come an
    // unterminated string, a bad hex digit, a dword of nine digits and a section header without
    // its bracket.
    const std::vector<std::string> broken = {
        "",
        "\xFF\xFE\x00\xD8",
        "[HKEY_LOCAL_MACHINE\\" + client_key + "]\n\"InstDir\"=\"C:\\\\Tools",
        "[HKEY_LOCAL_MACHINE\\" + client_key + "]\n\"InstDir\"=hex(2):4g,00",
        "[HKEY_LOCAL_MACHINE\\" + client_key + "]\n\"InstDir\"=dword:123456789",
        "[HKEY_LOCAL_MACHINE\\" + client_key + "\n\"InstDir\"=\"C:\\\\Tools\"",
    };
    for (const auto& bytes : broken) {
        // find_hklm_string parses text already in memory, so no file is needed.
        EXPECT_EQ(tovik::find_hklm_string(bytes, client_key, "InstDir"), "") << bytes;
    }
}

}  // namespace
