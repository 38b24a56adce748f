#pragma once
// The updater's settings in config/update.ini and the netbar switch in config/config.ini, each
// read with its default when it is needed.
#include <string>

namespace tovik {

inline constexpr const wchar_t* self_manifest_path = L"/update/pelto/clients/update.xml";
inline constexpr const wchar_t* client_manifest_path = L"/update/pelto/clients/latest.xml";
inline constexpr const wchar_t* netbar_manifest_path = L"/update/pelto/clients/nblatest.xml";

// True exactly when [config] mode is "nb".
bool is_netbar_mode();

// [update] self_url: the updater's own manifest; below [update] server by default, empty
// without one.
std::wstring self_manifest_url();
// [update] url: the client's manifest; below [update] server by default (the path depends on
// netbar mode), empty without one.
std::wstring client_manifest_url();
// [update] exe: the client's executable file name.
std::wstring client_exe_name();
// [update] path: the folder of the client's executable, ending with a separator.
std::wstring client_dir();
// The client's executable: client_dir() joined with client_exe_name().
std::wstring client_exe_path();
// [update] public_key: the base64 Ed25519 key that manifests must be signed with; empty when
// manifests are taken unsigned.
std::wstring manifest_public_key();
// [update] proxy: the proxy URL the updater's requests go through; empty leaves the choice to
// the http_proxy, https_proxy and no_proxy variables.
std::wstring update_proxy();

}  // namespace tovik
