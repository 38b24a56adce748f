/*
 * Checks the file layout the key-value store writes: a 32-bit pair count with its lowest byte
 * first, then each key and value as a 32-bit length followed by its bytes, in key order. The
 * helpers below build the expected bytes. Each test makes a store through store() and calls load()
 * before use. The tests cover reloading across instances, and missing, empty, truncated and
 * unsaveable files; error-level log lines collect in errors.
 */
#include "foundation/key_value_store.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tovik {
namespace {

// Four bytes with the lowest first, so 2 becomes the byte 2 followed by three zero bytes.
std::string number(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return out;
}

// A length-prefixed key followed by a length-prefixed value, as each pair sits in the file.
std::string pair(const std::string& key, const std::string& value) {
    return number(static_cast<std::uint32_t>(key.size())) + key +
           number(static_cast<std::uint32_t>(value.size())) + value;
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    // Each call makes a new store on the current file. The callback keeps only error-level lines,
    // each with a newline added, so tests can compare errors to exact text.
    key_value_store_t store() {
        return key_value_store_t(file, [this](logger::level_t level, const std::string& text) {
            errors += level == logger::level_t::error ? text + "\n" : "";
        });
    }
    testing_support::temp_dir_t dir;
    // A member, so a test may point it at another name before calling store().
    std::filesystem::path file = dir.path() / "local_data.dat";
    std::string errors;
};

TEST_F(KeyValueStoreTest, WritesTheDescribedLayoutInKeyOrder) {
    auto kv = store();
    kv.load();
    kv.set("b", "2");
    kv.set("a", "");
    kv.set("c", "drop");
    kv.erase("c");
    // The erased key c leaves no bytes at all. The empty value of a is still written, with a zero
    // length. a comes before b although it was set after it.
    EXPECT_EQ(dir.read("local_data.dat"), number(2) + pair("a", "") + pair("b", "2"));
}

TEST_F(KeyValueStoreTest, SurvivesARestart) {
    {
        auto kv = store();
        kv.load();
        // The length 11 takes every byte of the literal, including the zero bytes inside it, so
        // the store must keep values past a zero byte across a reload.
        kv.set("user", std::string("\x01\x00\xFF"
                                   "binary\0",
                                   11));
    }
    auto kv = store();
    kv.load();
    EXPECT_EQ(kv.get("user"), std::string("\x01\x00\xFF"
                                          "binary\0",
                                          11));
    EXPECT_EQ(kv.get("other"), std::nullopt);
}

TEST_F(KeyValueStoreTest, MissingFileLogsAndTheNextWriteCreatesIt) {
    auto kv = store();
    kv.load();
    // The message text is the same whatever file the store was given, as the failed-save test with
    // another name also shows.
    EXPECT_EQ(errors, "load local_data_dat.dat error\n");
    kv.set("k", "v");
    EXPECT_EQ(dir.read("local_data.dat"), number(1) + pair("k", "v"));
}

TEST_F(KeyValueStoreTest, EmptyFileIsAnEmptyStoreWithoutAMessage) {
    // An empty file holds zero pairs and logs nothing, unlike a missing file.
    dir.write("local_data.dat", "");
    auto kv = store();
    kv.load();
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(kv.entries().empty());
}

TEST_F(KeyValueStoreTest, TruncatedFilesKeepThePairsReadBefore) {
    const std::string good = pair("a", "1") + pair("b", "2");
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count promises more pairs", number(3) + good},
        {"key length past the end", number(3) + good + number(1000) + "k"},
        {"value length past the end", number(3) + good + number(1) + "k" + number(0xFFFFFFFF)},
        {"huge count", number(0xFFFFFFFF) + good},
        {"count cut short", std::string("\x02\x00", 2)},
    };
    // Each broken file starts with two good pairs, then breaks. It promises a third pair that is
    // absent, gives a key length past the end, gives a value length past the end, or has a huge
    // count. The last case has only two count bytes.
    for (const auto& c : cases) {
        errors.clear();
        dir.write("local_data.dat", c.bytes);
        auto kv = store();
        kv.load();
        EXPECT_EQ(errors, "load local_data_dat.dat error\n") << c.what;
        // Only the cut-short count has no pairs to keep, so its entries are not checked.
        if (c.bytes.size() > 4) {
            EXPECT_EQ(kv.entries(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}))
                << c.what;
        }
    }
}

TEST_F(KeyValueStoreTest, AFailedSaveKeepsTheOldFile) {
    // A name so long that no temporary name beside it fits makes the save fail at its
    // temporary file.
    const std::string long_name(250, 'd');
    file = dir.path() / long_name;
    dir.write(long_name, number(1) + pair("keep", "me"));
    auto kv = store();
    kv.load();
    kv.set("new", "value");
    // Searched for rather than compared, since the failing save may log more than one line.
    EXPECT_NE(errors.find("save local_data_dat.dat error"), std::string::npos);
    EXPECT_EQ(dir.read(long_name), number(1) + pair("keep", "me"));
    // The new value stays in memory even though the file keeps its old bytes.
    EXPECT_EQ(kv.get("new"), "value");
}

}  // namespace
}  // namespace tovik
