#pragma once
// Ed25519 signatures of manifests: a manifest at some URL is signed by a detached signature at
// the same URL with ".sig" added to its path, holding the 64 signature bytes in base64. Only
// updaters configured with a public key ask for it, so servers without signatures keep
// working with updaters that have none.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

using public_key_t = std::array<std::uint8_t, 32>;

// The key from its base64 text (blanks around it ignored); empty when it is not one.
std::optional<public_key_t> parse_public_key(std::string_view text);

// The signature's URL: ".sig" added to the manifest URL's path, before any query.
std::wstring signature_url(const std::wstring& manifest_url);

// True when signature_text (base64, blanks around it ignored) is the key's signature of body.
bool signature_matches(std::string_view body, std::string_view signature_text,
                       const public_key_t& key);

}  // namespace tovik
