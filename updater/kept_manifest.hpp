#pragma once
// Manifests as last fetched, kept beside the client with the validators their server gave, so
// that the next run only asks whether each one changed and a 304 stands for the kept copy.
#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

struct kept_manifest_t {
    std::string etag;
    std::string last_modified;
    std::string body;
    std::string signature;  // the signature text it was accepted with; empty when unsigned
};

class kept_manifests_t {
public:
    // One file per manifest URL in folder, created when the first copy is kept.
    explicit kept_manifests_t(std::filesystem::path folder);

    // The copy kept for url; nothing when none is, or when the file is not one this class
    // wrote for url (damaged, or another URL's).
    std::optional<kept_manifest_t> find(const std::string& url) const;
    // Keeps the copy, replacing the old one whole; a copy without validators is of no use to
    // the next run and only removes the old one. False when it could not be written.
    bool keep(const std::string& url, const kept_manifest_t& manifest) const;

private:
    std::filesystem::path file_for(const std::string& url) const;

    std::filesystem::path folder_;
};

}  // namespace tovik
