/*
 * Tests binary patches from make_patch and apply_patch, both alone and inside an update run.
 * ApplyPatch writes the source and the patch to files and applies them into a target under a size
 * cap, then checks the outcome's ok flag, CRC-32 and error text. PatchedUpdate publishes a
 * manifest whose big.dll entry offers the whole file plus a patch from one earlier version, and
 * swaps the fake system's apply_patch for the real one. It then checks which URLs are fetched: the
 * patch when the installed file matches from_crc and from_size, otherwise the whole file, which is
 * also fetched after any patch failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/text_conversion.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/updater/fake_update_system.hpp"
#include "updater/auto_updater.hpp"
#include "updater/file_crc.hpp"
#include "updater/patch_apply.hpp"
#include "updater/patch_make.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::crc_hex;

// Bytes that do not compress on their own, so that a small patch can only come from the
// earlier version.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        // A linear congruential step whose top byte becomes each output byte. The same seed always
        // gives the same bytes, so previous and next are the same on every run.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The earlier version with a few stretches rewritten.
std::string changed(std::string bytes) {
    // Rewrites 300 bytes at offsets 1000, 41000, 81000 and onward while 300 bytes still fit. For
    // 300000 bytes that makes eight stretches, the last at 281000, each seeded by its own offset
    // so they differ.
    for (std::size_t at = 1000; at + 300 < bytes.size(); at += 40000) {
        bytes.replace(at, 300, noise(300, static_cast<std::uint32_t>(at)));
    }
    return bytes;
}

class ApplyPatch : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    const std::string previous = noise(300000, 1);
    const std::string next = changed(previous);

    tovik::patch_outcome_t apply(const std::string& source, const std::string& patch,
                                 std::uint64_t cap = 1 << 30) {
        // dir.write returns the path of the file it wrote, which goes straight into apply_patch.
        return tovik::apply_patch(dir.write("source", source), dir.write("patch", patch),
                                  dir.path() / "target", cap);
    }
};

TEST_F(ApplyPatch, MakesTheNextVersionFromTheEarlierOne) {
    const std::string patch = tovik::make_patch(previous, next);
    // Under a twentieth of next's size: since noise does not compress, such a patch must copy most
    // of its output from previous.
    EXPECT_LT(patch.size(), next.size() / 20);
    const struct {
        const char* what;
        std::string from;
        std::string to;
    } cases[] = {
        {"a changed file", previous, next},
        {"from an empty file", "", next},
        {"to an empty file", previous, ""},
        {"a file that grew", previous, next + noise(70000, 9)},
    };
    // The empty cases cover both ends, building a file from nothing and emptying one.
    for (const auto& c : cases) {
        tovik::patch_outcome_t made = apply(c.from, tovik::make_patch(c.from, c.to));
        EXPECT_TRUE(made.ok) << c.what << ": " << made.error;
        EXPECT_EQ(made.crc, tovik::crc32_of(c.to)) << c.what;
        EXPECT_TRUE(dir.read("target") == c.to) << c.what;
    }
}

TEST_F(ApplyPatch, AnyFaultInThePatchOrItsSourceFails) {
    const std::string patch = tovik::make_patch(previous, next);
    std::string flipped = patch;
    // Flipping a single bit in the middle of the patch has to be caught rather than yield a
    // slightly different file.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);
    const struct {
        const char* what;
        std::string source;
        std::string patch;
        std::uint64_t cap;
    } cases[] = {
        {"a damaged patch", previous, flipped, 1 << 30},
        {"another source", noise(previous.size(), 2), patch, 1 << 30},
        {"a patch cut short", previous, patch.substr(0, patch.size() - 10), 1 << 30},
        {"data after the frame", previous, patch + "x", 1 << 30},
        {"a result over the cap", previous, patch, next.size() - 1},
        {"no patch at all", previous, "<html>404</html>", 1 << 30},
        {"an empty patch", previous, "", 1 << 30},
    };
    // The cap case sets the cap one byte below next's size, so even a correct patch must fail once
    // its output would exceed it.
    for (const auto& c : cases) {
        tovik::patch_outcome_t made = apply(c.source, c.patch, c.cap);
        // Every case must fail with an error text, and none may report next as a success.
        EXPECT_FALSE(made.ok && made.crc == tovik::crc32_of(next)) << c.what;
        EXPECT_FALSE(made.ok) << c.what;
        EXPECT_FALSE(made.error.empty()) << c.what;
    }
}

// An update run in which the manifest offers patches.
class PatchedUpdate : public testing::Test {
protected:
    testing_support::temp_dir_t dir;
    std::shared_ptr<testing_support::machine_record_t> machine =
        std::make_shared<testing_support::machine_record_t>();
    testing_support::log_record_t log;
    const std::string previous = noise(200000, 3);
    const std::string next = changed(previous);
    const std::wstring manifest = L"http://updates.test/latest.xml";

    tovik::auto_updater_t make() {
        tovik::update_system_t system = testing_support::fake_update_system(machine, dir.path());
        // The real apply_patch with a 1 GiB cap replaces the fake system's version.
        system.apply_patch = [](const fs::path& source, const fs::path& patch,
                                const fs::path& target) {
            return tovik::apply_patch(source, patch, target, 1 << 30);
        };
        return tovik::auto_updater_t(log.fn(), {}, system);
    }

    // Publishes next with a patch from the version of the given CRC-32 and size.
    void publish(const std::string& patch, const std::string& from_crc, std::size_t from_size) {
        machine->bodies[L"http://h/big"] = next;
        machine->bodies[L"http://h/big.patch"] = patch;
        // big.dll names its whole-file URL and one patch, which is valid only from the version
        // with from_crc and from_size; small.dll has no patch and is always fetched whole.
        machine->bodies[manifest] =
            "<filelist><file name=\"%root%\\big.dll\" url=\"http://h/big\" crc=\"" + crc_hex(next) +
            "\"><patch from_crc=\"" + from_crc + "\" from_size=\"" + std::to_string(from_size) +
            "\" url=\"http://h/big.patch\"/></file>"
            "<file name=\"%root%\\small.dll\" url=\"http://h/small\" crc=\"" +
            crc_hex("small") + "\"/></filelist>";
        machine->bodies[L"http://h/small"] = "small";
    }

    bool update() {
        auto updater = make();
        auto entries = updater.get_file_list(L"", manifest);
        // Replacing runs only after every download has succeeded, and the result is true only when
        // both steps are.
        return updater.download_files(entries) && updater.replace_files(entries);
    }

    std::vector<std::wstring> downloads() const {
        // Skips the first fetch, the manifest itself, leaving only file downloads in order.
        return std::vector<std::wstring>(machine->fetched.begin() + 1, machine->fetched.end());
    }
    bool logged(const std::string& text) const {
        // Patch failures are logged as warnings, since the whole file is fetched in their place.
        return log.has(logger::level_t::warning, "[update] " + text);
    }
};

TEST_F(PatchedUpdate, TheInstalledVersionIsPatched) {
    dir.write("big.dll", previous);
    publish(tovik::make_patch(previous, next), crc_hex(previous), previous.size());
    ASSERT_TRUE(update());
    EXPECT_TRUE(dir.read("big.dll") == next);
    EXPECT_EQ(dir.read("small.dll"), "small");
    // For big.dll only the patch is fetched, never its whole file.
    EXPECT_EQ(downloads(), (std::vector<std::wstring>{L"http://h/big.patch", L"http://h/small"}));
    // The downloaded patch no longer remains in UpdateTemp after the update.
    EXPECT_FALSE(fs::exists(dir.path() / "UpdateTemp/big.dll.patch"));
}

TEST_F(PatchedUpdate, EveryFailureOfThePatchFallsBackToTheWholeFile) {
    const std::string patch = tovik::make_patch(previous, next);
    std::string damaged = patch;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
    // A patch that makes a file, but not the one the manifest names.
    const std::string wrong = tovik::make_patch(previous, next + "x");
    const struct {
        const char* what;
        std::string patch;
        bool served;
        std::string expected_warning;
    } cases[] = {
        {"a damaged patch", damaged, true, "Restored data doesn't match checksum"},
        {"a patch that makes another file", wrong, true, "crc not equal"},
        {"a missing patch", patch, false, "404 Not Found"},
    };
    // Each case starts with previous installed and small.dll absent, and clears fetches and log so
    // the checks see this case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine->fetched.clear();
        log.lines.clear();
        fs::remove(dir.path() / "small.dll");
        dir.write("big.dll", previous);
        publish(c.patch, crc_hex(previous), previous.size());
        if (!c.served) {
            machine->bodies.erase(L"http://h/big.patch");
        }
        ASSERT_TRUE(update());
        EXPECT_TRUE(dir.read("big.dll") == next);
        // The whole file of big.dll comes last, after small.dll, so the fallback runs once the
        // first round of downloads is done.
        EXPECT_EQ(downloads(), (std::vector<std::wstring>{L"http://h/big.patch", L"http://h/small",
                                                          L"http://h/big"}));
        // The warning names the whole-file URL and the patch step's failure text; for the missing
        // patch that is the fetch's 404.
        EXPECT_TRUE(logged("patch file[http://h/big] error[" + c.expected_warning + "]"))
            << testing::PrintToString(log.texts());
    }
}

TEST_F(PatchedUpdate, APatchFromAnotherVersionIsNotFetched) {
    const struct {
        const char* what;
        std::string from_crc;
        std::size_t from_size;
        bool installed;
    } cases[] = {
        {"another CRC-32", crc_hex(next), previous.size(), true},
        {"another size", crc_hex(previous), previous.size() + 1, true},
        {"nothing installed", crc_hex(previous), previous.size(), false},
        {"an unreadable size", crc_hex(previous), 0, true},
    };
    // In each case the installed file does not match the patch's origin (other CRC, other size,
    // nothing installed, or a size that cannot be read), so the patch URL must never be fetched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        machine->fetched.clear();
        fs::remove(dir.path() / "big.dll");
        fs::remove(dir.path() / "small.dll");
        if (c.installed) {
            dir.write("big.dll", previous);
        }
        publish(tovik::make_patch(previous, next), c.from_crc, c.from_size);
        // A size of 0 marks the last case, whose published from_size is turned into x, text that
        // is no number and must count as no match.
        if (c.from_size == 0) {
            std::string& text = machine->bodies[manifest];
            text.replace(text.find("from_size=\"0\""), 13, "from_size=\"x\"");
        }
        ASSERT_TRUE(update());
        EXPECT_TRUE(dir.read("big.dll") == next);
        EXPECT_EQ(downloads(), (std::vector<std::wstring>{L"http://h/big", L"http://h/small"}));
    }
}

TEST_F(PatchedUpdate, WhenTheWholeFileFailsTooNothingIsReplaced) {
    dir.write("big.dll", previous);
    // The patch is no patch and the whole file carries an extra byte, so it fails the manifest's
    // CRC of next.
    publish("not a patch", crc_hex(previous), previous.size());
    machine->bodies[L"http://h/big"] = next + "x";
    EXPECT_FALSE(update());
    // Nothing is replaced, not even small.dll, which was served correctly, and the staging
    // directory is left empty.
    EXPECT_TRUE(dir.read("big.dll") == previous);
    EXPECT_FALSE(fs::exists(dir.path() / "small.dll"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "UpdateTemp"));
}

}  // namespace
