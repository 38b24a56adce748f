#pragma once
// One update run: the manifest's list of changed files, staging and checking them, putting
// them in place with backups, restarting the program that was updated, and cleaning up.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/logger.hpp"
#include "updater/file_entry.hpp"
#include "updater/update_system.hpp"

namespace tovik {

namespace progress_kind {
inline constexpr std::uint8_t checking = 0;
inline constexpr std::uint8_t downloading = 1;
inline constexpr std::uint8_t replacing = 2;
inline constexpr std::uint8_t finished = 3;
inline constexpr std::uint8_t failed = 5;
}  // namespace progress_kind

using progress_fn_t =
    std::function<void(std::uint8_t kind, std::uint32_t done, std::uint32_t total)>;

class auto_updater_t {
public:
    // Every line is logged with the prefix "[update] ". Construction sweeps the ".~tmp" files
    // that earlier replacements left below the updater's directory.
    auto_updater_t(logger::log_fn_t log, std::set<std::wstring> watched_names,
                   update_system_t system = machine_update_system(), progress_fn_t progress = {});

    // From now on a manifest counts only with a good signature by this key (base64), an issue
    // time no older than the newest accepted from its URL, and a SHA-256 for every file; an
    // empty text takes manifests unsigned, a key that cannot be read refuses every manifest.
    void require_signature(const std::wstring& public_key);

    // The manifest's entries whose installed file is missing or differs, in manifest order;
    // empty on any failure.
    std::vector<file_entry_t> get_file_list(const std::wstring& base, const std::wstring& url);
    // Stages and checks every entry; on failure nothing staged is left behind.
    bool download_files(const std::vector<file_entry_t>& entries);
    // Puts every staged entry in place once each one has been checked again; on failure, and
    // after a kill at any point (see replacement_journal.hpp), every installed file is as it
    // was.
    bool replace_files(const std::vector<file_entry_t>& entries);

    // Updates the client and restarts it whatever the outcome; reports finished or failed.
    bool run_client_update(const std::wstring& base, const std::wstring& url,
                           std::uint32_t client_id, const std::wstring& client_exe);
    // Updates the updater; true when a watched file was replaced and the executor started.
    bool run_self_update(const std::wstring& base, const std::wstring& url);

    std::uint32_t total_steps() const { return total_steps_; }
    std::uint32_t done_steps() const { return done_steps_; }
    bool nothing_to_update() const { return nothing_to_update_; }

private:
    void report(std::uint8_t kind, std::uint32_t done) const;
    // Frees the entry's staged path; throws when it cannot.
    void prepare_staging(const file_entry_t& entry) const;
    bool install_list(const std::vector<file_entry_t>& entries);
    void clean_up(const std::vector<file_entry_t>& entries);
    bool lists_watched_file(const std::vector<file_entry_t>& entries) const;
    // The signature text the manifest at url was accepted with (empty when none is required);
    // nothing when it is refused.
    std::optional<std::string> accepted_signature(const std::wstring& url,
                                                  std::string_view body) const;
    // The manifest's current text: fetched, or kept from the last run when its server says it
    // has not changed since; nothing when its signature is refused. Throws when it cannot be
    // fetched.
    std::optional<std::string> current_manifest(const std::wstring& url);
    bool fresh_as_required(const std::wstring& url, std::string_view body) const;
    // Throws when a staged file is not the one the manifest names.
    void check_staged(const file_entry_t& entry) const;

    logger::log_fn_t log_;
    progress_fn_t progress_;
    std::uint32_t total_steps_ = 0;
    std::uint32_t done_steps_ = 0;
    std::uint32_t up_to_date_ = 0;
    bool nothing_to_update_ = false;
    std::set<std::wstring> watched_names_;
    update_system_t system_;
    std::optional<std::string> public_key_;  // base64, when manifests must be signed
    // CRC-32 of each staged file as read back from disk, by temp path.
    std::map<std::wstring, std::uint32_t> staged_crcs_;
    // Set when a backup could not be put back: the sweep must leave it for a person to find.
    bool keep_backups_ = false;
};

// Starts program with the arguments, up to three attempts; true at the first that starts.
bool start_with_retries(const update_system_t& system, const std::wstring& program,
                        const std::wstring& arguments);

}  // namespace tovik
