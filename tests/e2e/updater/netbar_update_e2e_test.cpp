// A netbar's machines updating through the operator guide's nginx cache in front of an origin
// nginx, with releases made by update_patch: each file and manifest leaves the origin once,
// patches carry a large file's few changed bytes, and an unchanged manifest costs a 304.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/support/nginx_server.hpp"
#include "tests/e2e/updater/e2e_install.hpp"

namespace {

namespace fs = std::filesystem;

// Builds an old and a new release on disk, publishes them with update_patch into the origin
// nginx's www folder, and points each installation at the caching nginx through its proxy setting.
// Each test runs the real updater, then checks the installation against new_release a block at a
// time and reads the request logs of origin and cache to count what each served. Releases must be
// written before publish, and publish must run before the updaters start.
constexpr const char* update_host = "update.skivora.test";

// Fills only whole 8-byte words, so a size that is not a multiple of 8 keeps its last size % 8
// bytes zero; 4000, for example, gives 500 words and no zero tail, 4003 three zero bytes.
std::string random_bytes(std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const char*>(&value), 8, bytes.data() + at);
    }
    return bytes;
}

// Files are made and compared a block at a time: the updater started from this process would
// count this process's peak memory as its own, and other tests measure the updater's.
constexpr std::size_t block = 1 << 20;

void write_random_file(const fs::path& file, std::size_t size, std::mt19937_64& random) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // The last chunk is cut to what remains; 2 << 20 bytes is exactly two blocks. Each call draws
    // from the shared generator, so the content depends on the order of calls.
    for (std::size_t done = 0; done < size; done += block) {
        const std::string bytes = random_bytes(std::min(block, size - done), random);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// The earlier file with a hundredth of its bytes rewritten, in stretches of up to 4 KiB at
// random places, as a rebuilt program changes.
void write_changed_copy(const fs::path& earlier, const fs::path& file, std::mt19937_64& random) {
    fs::create_directories(file.parent_path());
    fs::copy_file(earlier, file);
    const std::size_t size = fs::file_size(file);
    std::fstream edit(file, std::ios::binary | std::ios::in | std::ios::out);
    // Stretches are 256 to 4095 bytes and may overlap, so the loop stops once at least size / 100
    // bytes were written, not size / 100 distinct bytes; for 2 MiB that is 20971.
    for (std::size_t changed = 0; changed < size / 100;) {
        const std::size_t length = 256 + random() % 3840;
        // The offset is taken modulo size - length so each stretch ends inside the file, which
        // needs the file to be longer than 4095 bytes.
        edit.seekp(static_cast<std::streamoff>(random() % (size - length)));
        const std::string bytes = random_bytes(length, random);
        edit.write(bytes.data(), static_cast<std::streamsize>(length));
        changed += length;
    }
}

bool same_content(const fs::path& one, const fs::path& other) {
    std::ifstream a(one, std::ios::binary);
    std::ifstream b(other, std::ios::binary);
    std::string from_a(block, '\0');
    std::string from_b(block, '\0');
    // Each pass reads up to one block from both files; a length difference shows as unequal gcount
    // on the pass where the shorter one runs out.
    while (a && b) {
        a.read(from_a.data(), static_cast<std::streamsize>(block));
        b.read(from_b.data(), static_cast<std::streamsize>(block));
        if (a.gcount() != b.gcount() ||
            from_a.compare(0, static_cast<std::size_t>(a.gcount()), from_b, 0,
                           static_cast<std::size_t>(b.gcount())) != 0) {
            return false;
        }
    }
    // A file that cannot be opened fails the loop at once, so is_open keeps two missing files from
    // counting as equal.
    return a.is_open() && b.is_open() && a.eof() && b.eof();
}

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(file, std::ios::binary) << bytes;
}

class NetbarUpdate : public testing::Test {
protected:
    testing_support::temp_dir_t work;
    const std::string client_name = testing_support::unique_client_name("netbar_e2e_client");
    // A fixed seed makes every run build the same files.
    std::mt19937_64 random{20261214};
    // Members are built in declaration order: work first, since both servers live under it, and
    // origin before cache, since the cache needs origin's address.
    e2e::nginx_server_t origin{work.path() / "origin", e2e::origin_directives(work.path() / "www")};
    e2e::nginx_server_t cache{
        work.path() / "cache",
        e2e::update_cache_directives(work.path() / "cache/files", update_host, origin.address())};

    // Publishes the release in new_release/ with patches from old_release/ (update_patch).
    void publish() {
        // Arguments: the old release, the new release, the folder origin serves, and the base URL
        // that names update_host. An ASSERT here ends only publish, not the calling test.
        pid_t tool = testing_support::spawn(
            UPDATE_PATCH,
            {(work.path() / "old_release").string(), (work.path() / "new_release").string(),
             (work.path() / "www").string(), std::string("http://") + update_host + "/"});
        ASSERT_EQ(testing_support::wait_exit(tool), 0);
        // The installations ask for /latest.xml, so the manifest is served under that name.
        fs::rename(work.path() / "www/manifest.xml", work.path() / "www/latest.xml");
        // An empty file list for the self-update step.
        write(work.path() / "www/self.xml", "<filelist/>\n");
    }

    // An installation of the old release that updates through the cache.
    fs::path install(const std::string& name) {
        const fs::path folder = work.path() / name;
        // A copy of the old release, so patches made against old_release apply to its files.
        fs::copy(work.path() / "old_release", folder, fs::copy_options::recursive);
        fs::copy_file(UPDATE_PROGRAM, folder / "update");
        fs::copy_file(STAND_IN_CLIENT, folder / client_name);
        // URLs name update_host; requests reach it only through the proxy, the cache, which was
        // set up with that host and origin's address.
        const std::string server = std::string("http://") + update_host;
        write(folder / "config/update.ini",
              "[update]\nself_url=" + server + "/self.xml\nurl=" + server +
                  "/latest.xml\nexe=" + client_name + "\nproxy=" + cache.url("") + "\n");
        return folder;
    }

    // Runs the updater of each installation at once; true when all ended well and each
    // restarted its client.
    bool update(const std::vector<fs::path>& installs) {
        // All updaters are started before any is waited on, so they run together and hit the cache
        // at once.
        std::vector<pid_t> updaters;
        for (const fs::path& folder : installs) {
            updaters.push_back(testing_support::spawn(folder / "update", {}));
        }
        bool all_ok = true;
        for (std::size_t at = 0; at < installs.size(); ++at) {
            all_ok &= testing_support::wait_exit(updaters[at]) == 0;
        }
        for (const fs::path& folder : installs) {
            // Waits up to e2e_deadline for a line in the client's .started file.
            all_ok &=
                testing_support::wait_for_lines(folder / (client_name + ".started"), 1).size() >= 1;
        }
        return all_ok;
    }

    // Every file of the new release is in the installation, byte for byte.
    ::testing::AssertionResult holds_new_release(const fs::path& folder) const {
        // Only files of new_release are checked; extra files in the installation do not fail.
        for (const auto& item : fs::recursive_directory_iterator(work.path() / "new_release")) {
            if (!item.is_regular_file()) {
                continue;
            }
            const fs::path relative = fs::relative(item.path(), work.path() / "new_release");
            if (!same_content(folder / relative, item.path())) {
                return ::testing::AssertionFailure() << relative << " differs in " << folder;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Requests for each path, as "GET 200" words.
    static std::map<std::string, std::vector<std::string>> by_path(
        const std::vector<e2e::nginx_request_t>& requests) {
        std::map<std::string, std::vector<std::string>> paths;
        for (const auto& request : requests) {
            // Keeps request order per path, so a path fetched twice shows two words.
            paths[request.path].push_back(request.method + " " + std::to_string(request.status));
        }
        return paths;
    }

    static std::uint64_t body_bytes(const std::vector<e2e::nginx_request_t>& requests,
                                    std::size_t from = 0) {
        std::uint64_t total = 0;
        // Sums from index from, so earlier requests can be left out.
        for (std::size_t at = from; at < requests.size(); ++at) {
            total += requests[at].body_bytes;
        }
        return total;
    }
};

TEST_F(NetbarUpdate, ThirtyMachinesBehindTheCacheCostTheOriginOneDownloadOfEachChange) {
    write_random_file(work.path() / "old_release/bin/game.so", 2 << 20, random);
    write(work.path() / "old_release/html/index.html", "<p>same</p>");
    write_changed_copy(work.path() / "old_release/bin/game.so",
                       work.path() / "new_release/bin/game.so", random);
    write(work.path() / "new_release/html/index.html", "<p>same</p>");
    write(work.path() / "new_release/html/new.js", random_bytes(1 << 20, random));
    publish();
    std::vector<fs::path> installs;
    for (int machine = 0; machine < 30; ++machine) {
        installs.push_back(install("machine" + std::to_string(machine)));
    }

    ASSERT_TRUE(update(installs));

    for (const fs::path& folder : installs) {
        EXPECT_TRUE(holds_new_release(folder));
    }
    // Characters 9 to 16 of the first file name in www/patches/bin, set back into the patch path;
    // an empty string if none exists.
    const std::string patch = "/patches/bin/game.so." + [&] {
        for (const auto& item : fs::directory_iterator(work.path() / "www/patches/bin")) {
            return item.path().filename().string().substr(8, 8);
        }
        return std::string();
    }() + ".zst";
    // Origin serves each of these once for all 30 machines; the unchanged index.html is never
    // fetched and game.so comes only as a patch.
    const std::map<std::string, std::vector<std::string>> once{{"/self.xml", {"GET 200"}},
                                                               {"/latest.xml", {"GET 200"}},
                                                               {patch, {"GET 200"}},
                                                               {"/files/html/new.js", {"GET 200"}}};
    EXPECT_EQ(by_path(origin.requests()), once);
    // Four requests per machine reach the cache.
    EXPECT_EQ(cache.requests().size(), 30u * 4);
}

TEST_F(NetbarUpdate, ABigFileWithAHundredthChangedUpdatesByPatchAndThenCostsOne304) {
    // 64 MiB; the limit below is 3 % of it, 2013265 bytes, against about 1 % changed.
    const std::uint64_t size = 64 << 20;
    write_random_file(work.path() / "old_release/data/big.pak", size, random);
    write_changed_copy(work.path() / "old_release/data/big.pak",
                       work.path() / "new_release/data/big.pak", random);
    publish();
    const fs::path folder = install("machine");

    ASSERT_TRUE(update({folder}));
    EXPECT_TRUE(holds_new_release(folder));
    const std::uint64_t fetched = body_bytes(cache.requests());
    EXPECT_LT(fetched, size * 3 / 100) << fetched << " bytes fetched";

    // Again, with nothing changed: one 304 for each manifest and nothing else.
    const std::size_t cache_seen = cache.requests().size();
    // Counts taken now mark where the second run's requests begin.
    const std::size_t origin_seen = origin.requests().size();
    // Removed so the wait in update needs a line written by this run's client.
    fs::remove(folder / (client_name + ".started"));
    ASSERT_TRUE(update({folder}));
    std::vector<e2e::nginx_request_t> again = cache.requests();
    again.erase(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(cache_seen));
    EXPECT_EQ(by_path(again), (std::map<std::string, std::vector<std::string>>{
                                  {"/self.xml", {"GET 304"}}, {"/latest.xml", {"GET 304"}}}));
    // Origin was not asked for anything on the second run.
    EXPECT_EQ(origin.requests().size(), origin_seen);
    EXPECT_TRUE(holds_new_release(folder));
}

TEST_F(NetbarUpdate, ADamagedPatchFallsBackToTheWholeFile) {
    write_random_file(work.path() / "old_release/data/big.pak", 4 << 20, random);
    write_changed_copy(work.path() / "old_release/data/big.pak",
                       work.path() / "new_release/data/big.pak", random);
    publish();
    for (const auto& item : fs::recursive_directory_iterator(work.path() / "www/patches")) {
        if (item.is_regular_file()) {
            std::string patch = testing_support::read_file(item.path());
            // Flips bits of the middle byte of every patch file.
            patch[patch.size() / 2] = static_cast<char>(patch[patch.size() / 2] ^ 0x5A);
            write(item.path(), patch);
        }
    }
    const fs::path folder = install("machine");

    ASSERT_TRUE(update({folder}));
    EXPECT_TRUE(holds_new_release(folder));
    // After the patch is refused, the whole file is fetched once from origin.
    EXPECT_EQ(by_path(origin.requests()).count("/files/data/big.pak"), 1u);
    std::string log;
    for (const auto& file : fs::directory_iterator(folder / "log")) {
        log += testing_support::read_file(file.path());
    }
    // The updater's logs, joined, must record the patch error for big.pak.
    EXPECT_NE(
        log.find("patch file[http://update.skivora.test/files/data/big.pak] error[Restored data "
                 "doesn't match checksum]"),
        std::string::npos)
        << log;
}

}  // namespace
