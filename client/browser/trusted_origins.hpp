#pragma once
// The origins whose documents get the page bridge: the page server's, the UI URL's and those
// listed in [web] trusted_origins. Every other document, sub-frames included, goes without.
#include <string>
#include <vector>

namespace tovik::browser {

// The URL's origin as Chromium writes it ("http://127.0.0.1:9980": scheme and host in lower
// case, no default port, no user name); "null" when the URL has none (data:, about:, no scheme).
std::string origin_of(const std::string& url);

class trusted_origins_t {
public:
    trusted_origins_t() = default;
    // Entries may be origins or whole URLs; entries without an origin are left out.
    explicit trusted_origins_t(const std::vector<std::string>& urls);

    bool trusts(const std::string& origin) const;
    // A frame: the origins of its document and of every frame above it, none left out.
    bool trusts_all(const std::vector<std::string>& origins) const;
    const std::vector<std::string>& origins() const { return origins_; }

private:
    std::vector<std::string> origins_;
};

// [web] trusted_origins of config/config.ini, comma-separated, blanks around entries ignored.
std::vector<std::string> configured_trusted_origins();

}  // namespace tovik::browser
