// Signs update manifests with Ed25519.
//   manifest_sign keygen SECRET_KEY_FILE   writes a new secret key (mode 0600) and prints the
//                                          public key for [update] public_key in update.ini
//   manifest_sign sign SECRET_KEY_FILE MANIFEST...
//                                          writes MANIFEST.sig beside each manifest; publish
//                                          it at the manifest's URL with ".sig" added
// A manifest is signed only as updaters with a key take it: its root element carries
// issued="N", a decimal number greater than that of every manifest published at its URL
// before (seconds since 1970, `date +%s`, will do), and every file element sha256="..." with
// the file's SHA-256 (`sha256sum`). An updater refuses a manifest issued before the newest it
// has taken from that URL, so an old signed manifest cannot be replayed. To roll back, publish
// the earlier release's file list as a new manifest with a new, greater issue time.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/file_sha256.hpp"
#include "updater/manifest.hpp"

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

bool read_file(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written whole to a new file that only its owner may read, or not at all.
bool write_private_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

int keygen(const char* secret_file) {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    bool written = write_private_file(secret_file, base64(secret_key, sizeof secret_key) + "\n");
    sodium_memzero(secret_key, sizeof secret_key);
    if (!written) {
        std::fprintf(stderr, "manifest_sign: cannot create %s (it must not exist yet)\n",
                     secret_file);
        return 1;
    }
    std::printf("%s\n", base64(public_key, sizeof public_key).c_str());
    return 0;
}

// Why updaters with a key would refuse the manifest; empty when they take it.
std::string refusal(const std::string& body) {
    auto files = tovik::parse_manifest(body);
    if (!files) {
        return "it is no XML document";
    }
    if (!tovik::manifest_issued(body)) {
        return "its filelist element has no issued=\"N\" (decimal)";
    }
    for (const tovik::manifest_file_t& file : *files) {
        if (tovik::sha256_attribute_value(file.sha256).empty()) {
            return "a file element has no sha256=\"...\" (64 hexadecimal digits)";
        }
    }
    return {};
}

int sign(const char* secret_file, const std::vector<const char*>& manifests) {
    std::string text;
    if (!read_file(secret_file, text)) {
        std::fprintf(stderr, "manifest_sign: cannot read %s\n", secret_file);
        return 1;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    std::size_t length = 0;
    if (sodium_base642bin(secret_key, sizeof secret_key, text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != sizeof secret_key) {
        std::fprintf(stderr, "manifest_sign: %s holds no secret key\n", secret_file);
        return 1;
    }
    int failures = 0;
    for (const char* manifest : manifests) {
        std::string body;
        unsigned char signature[crypto_sign_BYTES];
        std::string target = std::string(manifest) + ".sig";
        std::ofstream out;
        const bool readable = read_file(manifest, body);
        const std::string refused = readable ? refusal(body) : std::string();
        if (!refused.empty()) {
            std::fprintf(stderr, "manifest_sign: not signing %s: %s\n", manifest, refused.c_str());
            ++failures;
            continue;
        }
        if (readable) {
            crypto_sign_detached(signature, nullptr,
                                 reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                 secret_key);
            out.open(target, std::ios::binary | std::ios::trunc);
            out << base64(signature, sizeof signature) << "\n";
            out.close();
        }
        if (!out || body.empty()) {
            std::fprintf(stderr, "manifest_sign: cannot sign %s\n", manifest);
            ++failures;
        } else {
            std::printf("%s\n", target.c_str());
        }
    }
    sodium_memzero(secret_key, sizeof secret_key);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "manifest_sign: the signature library cannot start\n");
        return 1;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3) {
        return keygen(argv[2]);
    }
    if (command == "sign" && argc >= 4) {
        return sign(argv[2], std::vector<const char*>(argv + 3, argv + argc));
    }
    std::fprintf(stderr,
                 "usage: manifest_sign keygen SECRET_KEY_FILE\n"
                 "       manifest_sign sign SECRET_KEY_FILE MANIFEST...\n");
    return 2;
}
