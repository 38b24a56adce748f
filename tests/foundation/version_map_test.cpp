/*
 * Checks that the version map is read from config/version.ini under the executable directory, that
 * parse_version_map drops bad entries and logs them, and that to_compact_json writes sorted,
 * blank-free JSON which parse_json reads back.
 */
#include "foundation/version_map.hpp"

#include <gtest/gtest.h>

#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik {
namespace {

TEST(VersionMap, ReadsDefaultAndServerVersions) {
    testing_support::temp_dir_t dir;
    // Pointing the executable directory at the temporary folder makes read_version_map find the
    // config file written there.
    set_exe_dir(dir.path());
    dir.write("config/version.ini",
              "[config]\nversion={\"default\":\"1.0\",\"ver\":[{\"cli\":\"2.0\",\"ser\":"
              "\"20240314.1\"},{\"cli\":\"1.5\",\"ser\":\"20230101\"}]}\n");
    // Each "ver" entry maps its "ser" value to its "cli" value, and "default" keeps its own key.
    version_map_t expected{{"default", "1.0"}, {"20240314.1", "2.0"}, {"20230101", "1.5"}};
    EXPECT_EQ(read_version_map(nullptr), expected);
}

TEST(VersionMap, BadValues) {
    struct {
        const char* json;
        version_map_t expected;
        bool logged;
    } cases[] = {
        {"", {}, false},
        {"not json", {}, false},
        {R"({"default":"1.0","ver":[{"cli":"2","ser":"s1"},{"cli":3,"ser":"s2"}]})",
         {{"default", "1.0"}, {"s1", "2"}},
         true},
    };
    // Empty or non-JSON text gives an empty map with no log line; in the third case the entry with
    // a numeric "cli" is dropped and logged, while the entries before it stay.
    for (const auto& c : cases) {
        std::string lines;
        auto map = parse_version_map(c.json, [&](logger::level_t level, const std::string& t) {
            lines += std::string(logger::level_name(level)) + ":" + t;
        });
        EXPECT_EQ(map, c.expected) << c.json;
        if (c.logged) {
            // rfind with position 0 is true only when the log text starts with that prefix.
            EXPECT_EQ(lines.rfind("error:parse ver cfg exception:", 0), 0u) << lines;
            EXPECT_NE(lines.find(std::string(",json=") + c.json), std::string::npos);
        } else {
            EXPECT_EQ(lines, "");
        }
    }
}

TEST(CompactJson, SortsKeysBytewiseWithoutBlanks) {
    Json::Value value;
    value["msg"] = "";
    value["data"] = Json::Value(Json::arrayValue);
    value["data"].append(1);
    value["data"].append("a");
    value["code"] = 0;
    value["Z"] = "upper first";
    value["\xC3\xA9"] = "\xC3\xA9";
    // Bytewise order puts "Z" (0x5A) before lower case and the UTF-8 key starting 0xC3 last.
    EXPECT_EQ(to_compact_json(value),
              "{\"Z\":\"upper first\",\"code\":0,\"data\":[1,\"a\"],\"msg\":\"\",\"\xC3\xA9\":"
              "\"\xC3\xA9\"}");
    Json::Value parsed;
    EXPECT_TRUE(parse_json(to_compact_json(value), parsed));
    EXPECT_EQ(parsed, value);
    // Text after a complete value makes parse_json fail.
    EXPECT_FALSE(parse_json("{\"a\":1} trailing", parsed));
}

}  // namespace
}  // namespace tovik
