// A public key from the configuration, a manifest and its detached signature as a server (or
// anything in its place) sends them. Whatever the bytes, reading them must not crash, a key is
// taken only when it is exactly 32 bytes of base64, and a body whose signature matched no
// longer matches once a byte of it changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text_conversion.hpp"
#include "updater/manifest_signature.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The input in three parts split at the first two NUL bytes: key text, signature text, body.
std::string_view next_part(std::string_view& text) {
    std::size_t end = text.find('\0');
    std::string_view part = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view key_text = next_part(text);
    std::string_view signature_text = next_part(text);
    std::string_view body = text;

    auto key = tovik::parse_public_key(key_text);
    if (key) {
        // 32 bytes take 44 base64 characters, blanks aside
        std::size_t characters = 0;
        for (char c : key_text) {
            characters += c == ' ' || c == '\t' || c == '\r' || c == '\n' ? 0 : 1;
        }
        require(characters == 44);
    }
    const tovik::public_key_t any_key{};
    const tovik::public_key_t& checked = key ? *key : any_key;
    if (tovik::signature_matches(body, signature_text, checked) && !body.empty()) {
        std::string altered(body);
        altered[0] = static_cast<char>(altered[0] ^ 1);
        require(!tovik::signature_matches(altered, signature_text, checked));
    }
    std::wstring url = tovik::utf8_to_wide(std::string(body.substr(0, 200)));
    std::wstring signature_url = tovik::signature_url(url);
    require(signature_url.find(L".sig") != std::wstring::npos);
    require(signature_url.size() == url.size() + 4);
    return 0;
}
