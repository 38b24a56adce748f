/*
 * Checks detached Ed25519 manifest signatures with libsodium. The key and signature texts are
 * base64-decoded to exactly the sizes the library expects before verification, and the signature
 * URL is derived from the manifest URL. The library is initialised on the first decode.
 */
#include "updater/manifest_signature.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace tovik {
namespace {

void sodium_ready() {
    // The static is initialised once, so sodium_init runs a single time; a failure is remembered,
    // and every later call throws again.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("the signature library cannot start");
    }
}

std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Exactly size bytes from base64, or nothing.
std::optional<std::vector<std::uint8_t>> decoded(std::string_view text, std::size_t size) {
    sodium_ready();
    text = trimmed(text);
    std::vector<std::uint8_t> bytes(size);
    std::size_t length = 0;
    const char* end = nullptr;
    // The whole trimmed text must be used and must yield exactly size bytes, so a shorter or
    // longer value, or one with trailing junk, is refused.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<public_key_t> parse_public_key(std::string_view text) {
    auto bytes = decoded(text, crypto_sign_PUBLICKEYBYTES);
    if (!bytes) {
        return std::nullopt;
    }
    public_key_t key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::wstring signature_url(const std::wstring& manifest_url) {
    // The cut is at the first "?" or "#": "m.xml?v=2" becomes "m.xml.sig?v=2".
    std::size_t query = manifest_url.find_first_of(L"?#");
    if (query == std::wstring::npos) {
        return manifest_url + L".sig";
    }
    return manifest_url.substr(0, query) + L".sig" + manifest_url.substr(query);
}

bool signature_matches(std::string_view body, std::string_view signature_text,
                       const public_key_t& key) {
    auto signature = decoded(signature_text, crypto_sign_BYTES);
    return signature && crypto_sign_verify_detached(
                            signature->data(), reinterpret_cast<const unsigned char*>(body.data()),
                            body.size(), key.data()) == 0;
}

}  // namespace tovik
