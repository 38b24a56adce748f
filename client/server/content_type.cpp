/*
 * Maps a file extension to a Content-Type by scanning a fixed table of extension and type pairs in
 * order, comparing without regard to case. An extension not in the table gets the default type.
 */
#include "client/server/content_type.hpp"
#include "client/server/ascii_case.hpp"

#include <array>
#include <utility>

namespace tovik::server {

namespace {

// Each key keeps its leading dot, as the file cache's extension_of produces it. The 38 extensions
// are all distinct, so the order of the rows never changes a result.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> types = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "application/x-javascript"},
    {".mjs", "application/x-javascript"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain"},
    {".xml", "text/xml"},
    {".csv", "text/csv"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".flv", "video/x-flv"},
    {".avi", "video/x-msvideo"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".wasm", "application/wasm"},
    {".swf", "application/x-shockwave-flash"},
    {".exe", "application/octet-stream"},
}};

}  // namespace

std::string_view content_type_for(std::string_view extension) {
    for (const auto& [known, type] : types) {
        if (equals_ignoring_case(extension, known)) {
            return type;
        }
    }
    // An empty extension, as given for a name with no dot, matches no row and ends here.
    return default_content_type;
}

}  // namespace tovik::server
