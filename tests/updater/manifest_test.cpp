/*
 * Tests parse_manifest on raw XML text. Only file elements directly under a filelist root are
 * read, in document order, with their attributes as wide strings. Another root gives an empty
 * list, and a body that is not well-formed XML gives no list at all.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Manifest, ReadsEveryFileElementsAttributesInOrder) {
    auto files = tovik::parse_manifest(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<filelist version=\"3\">"
        "<file name=\"%root%\\a\" url=\"http://h/a\" crc=\"1F\" time=\"2\" del=\"0\" ver=\"1.2\""
        " extra=\"x\">ignored text</file>"
        "<other name=\"no\"/>"
        "<file name=\"%root%\\中文\" url=\"http://h/b\"/>"
        "<group><file name=\"nested\"/></group>"
        "</filelist>");
    ASSERT_TRUE(files.has_value());
    // Two entries: the other element and the file nested in group are skipped, and the extra
    // attribute and the element text are ignored.
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, L"%root%\\a");
    EXPECT_EQ((*files)[0].url, L"http://h/a");
    EXPECT_EQ((*files)[0].crc, L"1F");
    EXPECT_EQ((*files)[0].time, L"2");
    EXPECT_EQ((*files)[0].del, L"0");
    EXPECT_EQ((*files)[0].ver, L"1.2");
    // The non-ASCII name comes through converted from the UTF-8 input.
    EXPECT_EQ((*files)[1].name, L"%root%\\中文");
    // missing attributes read as empty texts
    EXPECT_EQ((*files)[1].crc, L"");
    EXPECT_EQ((*files)[1].ver, L"");
}

TEST(Manifest, AnotherRootElementListsNothing) {
    auto files = tovik::parse_manifest("<files><file name=\"a\"/></files>");
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
}

TEST(Manifest, BodiesThatAreNoXmlGiveNoList) {
    for (const char* body : {"", "   ", "not xml at all", "<filelist><file name=\"a\">",
                             "{\"filelist\": []}", "<filelist></wrong>"}) {
        // Empty or blank bodies, unclosed or mismatched elements and JSON all give no value,
        // unlike the empty list of another root.
        EXPECT_FALSE(tovik::parse_manifest(body).has_value()) << body;
    }
}

}  // namespace
