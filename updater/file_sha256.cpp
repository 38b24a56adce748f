/*
 * Hashes a file's content with libsodium's SHA-256 in 1 MiB reads, and turns a manifest's
 * hexadecimal digest text into lower case. Both functions return an empty string on failure, never
 * a partial value.
 */
#include "updater/file_sha256.hpp"

#include <fcntl.h>
#include <sodium.h>

#include <array>
#include <cerrno>
#include <cwctype>
#include <vector>

#include "foundation/unique_fd.hpp"

namespace tovik {

std::string file_sha256_hex(const std::filesystem::path& file) {
    unique_fd_t fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // The unique_fd_t closes the descriptor on every return, including the read-error path below.
    if (!fd || sodium_init() < 0) {
        return {};
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t got = read(fd.get(), buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {};
        }
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();  // the terminating NUL
    return hex;
}

std::string sha256_attribute_value(std::wstring_view text) {
    std::string value;
    for (wchar_t digit : text) {
        // The check against 0x7f keeps only ASCII, so the narrowing cast to char cannot change a
        // character that a locale might class as a hexadecimal digit.
        if (!std::iswxdigit(static_cast<wint_t>(digit)) || digit > 0x7f) {
            return {};
        }
        value += static_cast<char>(std::towlower(static_cast<wint_t>(digit)));
    }
    // The length is checked only after the scan, so 63 or 65 valid digits still give an empty
    // string.
    return value.size() == crypto_hash_sha256_BYTES * 2 ? value : std::string();
}

}  // namespace tovik
