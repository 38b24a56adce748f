// What a painted frame costs the client from its base64 text to the pixels the window takes, for
// real frames of the animated 1130 x 780 benchmark page from headless Chromium's screencast: our
// decoder against libpng reading the same frames into the same byte order with its own transforms,
// in the same run. Both must give the same pixels.
// Usage: frame_decode_bench [frames, 40] [rounds, 3]
// Needs node and `npm install` in bench/engine (the frames are captured with puppeteer-core).
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/figures.hpp"
#include "bench/ui/animated_page.hpp"
#include "platform/engine/png_image.hpp"
#include "platform/engine/png_memory_source.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
namespace page = bench::animated_page;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Captures the frames by serving the page on a loopback server and running the node script with
// the page's URL, its width and height, the frame count and the output folder; the script leaves
// one base64 file per frame there.
std::vector<std::string> capture_frames(int count, const std::filesystem::path& folder) {
    e2e::loopback_http_server_t server;
    server.set("/animated.html", {200, "text/html", page::html()});
    // The URL and the folder are put in single quotes because the command goes through the shell.
    const std::string command = std::string("node ") + CAPTURE_FRAMES_SCRIPT + " '" +
                                server.url("/animated.html") + "' " + std::to_string(page::width) +
                                " " + std::to_string(page::height) + " " + std::to_string(count) +
                                " '" + folder.string() + "'";
    std::vector<std::string> frames;
    // A failing script gives an empty list, which main takes as "no frames".
    if (std::system(command.c_str()) != 0) {
        return frames;
    }
    for (int i = 0; i < count; ++i) {
        // Frames are read from frame0.b64 up to frame{count-1}.b64; a file that cannot be opened
        // reads as an empty string.
        std::ifstream file(folder / ("frame" + std::to_string(i) + ".b64"));
        frames.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return frames;
}

// libpng at its quickest for these frames: rows read straight into 0xAARRGGBB words (blue first
// and alpha added by its own transforms, on a little-endian machine), checksums not checked.
bool libpng_rows(png_structp reader, png_infop info, engine::png_memory_source_t& source,
                 std::vector<std::uint32_t>& pixels) {
    std::vector<png_bytep> rows;
    // libpng reports an error by jumping back here, and the function then returns false.
    if (setjmp(png_jmpbuf(reader)) != 0) {
        return false;
    }
    png_set_read_fn(reader, &source, engine::read_png_from_memory);
    png_set_crc_action(reader, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(reader, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(reader, info);
    // These transforms must be set after png_read_info and before png_read_update_info, so that
    // the row layout accounts for the four bytes per pixel they produce.
    png_set_bgr(reader);
    png_set_add_alpha(reader, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(reader, info);
    const png_uint_32 width = png_get_image_width(reader, info);
    const png_uint_32 height = png_get_image_height(reader, info);
    // One 32-bit word per pixel: 1130 x 780 gives 881,400 words. Row y starts y * width words into
    // the buffer, so rows are packed with no padding, as in the decoder's own image.
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows.push_back(reinterpret_cast<png_bytep>(pixels.data() + std::size_t{y} * width));
    }
    // Every row is decoded in one call, straight into pixels.
    png_read_image(reader, rows.data());
    return true;
}

// Creates the libpng structs around a read from memory and frees them whether the read succeeded
// or failed.
bool libpng_decode(const std::vector<std::uint8_t>& png, std::vector<std::uint32_t>& pixels) {
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    engine::png_memory_source_t source{png.data(), png.size()};
    const bool read = libpng_rows(reader, info, source, pixels);
    png_destroy_read_struct(&reader, &info, nullptr);
    return read;
}

struct round_t {
    double base64_ms = 0;  // per frame, medians
    double ours_ms = 0;
    double libpng_ms = 0;
    int differing = 0;  // frames whose pixels differ between the two
};

// Times the base64 decoding once per frame, then both PNG decoders on the same bytes. Each stage
// gets its own timings, and the round keeps the median of each.
round_t measure(const std::vector<std::string>& frames) {
    std::vector<double> base64, ours, libpng;
    round_t round;
    for (const auto& text : frames) {
        auto start = clock_type::now();
        const std::vector<std::uint8_t> png = engine::base64_decode(text);
        base64.push_back(ms_since(start));
        engine::argb_image_t image;
        start = clock_type::now();
        const bool decoded = engine::decode_png_argb(png, image);
        ours.push_back(ms_since(start));
        std::vector<std::uint32_t> peer;
        start = clock_type::now();
        const bool peer_decoded = libpng_decode(png, peer);
        libpng.push_back(ms_since(start));
        // A frame counts as differing when either decoder fails, not only when the pixels
        // disagree.
        round.differing += decoded && peer_decoded && image.pixels == peer ? 0 : 1;
    }
    round.base64_ms = bench::median(base64);
    round.ours_ms = bench::median(ours);
    round.libpng_ms = bench::median(libpng);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    // A count that is not a number reads as 0 and is raised to 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The temporary folder holds the captured frame files for the whole run.
    const testing_support::temp_dir_t folder;
    const auto frames = capture_frames(count, folder.path());
    if (frames.empty()) {
        std::fprintf(stderr, "no frames: is node there, and puppeteer-core in bench/engine?\n");
        return 1;
    }
    std::printf(
        "%zu screencast frames of the animated %dx%d page, %zu bytes of base64 each on "
        "average\n",
        frames.size(), page::width, page::height, [&] {
            std::size_t total = 0;
            for (const auto& frame : frames) {
                total += frame.size();
            }
            return total / frames.size();
        }());
    std::vector<double> ours, theirs;
    for (int round = 1; round <= rounds; ++round) {
        // The load average is read before each round, so a busy machine shows up next to its
        // figures.
        const std::string load = bench::load_average();
        const round_t figures = measure(frames);
        std::printf(
            "round %d (load average %s before): ms per frame, base64 %.2f, png to pixels: ours "
            "%.2f, libpng %.2f, ratio %.2f; frames with differing pixels %d\n",
            round, load.c_str(), figures.base64_ms, figures.ours_ms, figures.libpng_ms,
            figures.ours_ms / figures.libpng_ms, figures.differing);
        // The speed comparison holds only while both decoders give the same pixels, so any
        // mismatch ends the run with 1.
        if (figures.differing != 0) {
            return 1;
        }
        ours.push_back(figures.ours_ms);
        theirs.push_back(figures.libpng_ms);
    }
    // The totals are medians of each round's per-frame medians. The ratio is of those medians, not
    // a median of each round's ratio.
    std::printf("median ms per frame, png to pixels: ours %.2f, libpng %.2f, ratio %.2f\n",
                bench::median(ours), bench::median(theirs),
                bench::median(ours) / bench::median(theirs));
    return 0;
}
