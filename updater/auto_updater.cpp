#include "updater/auto_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"
#include "foundation/replacement_journal.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/tmp_files.hpp"
#include "updater/accepted_manifests.hpp"
#include "updater/durable_file.hpp"
#include "updater/file_crc.hpp"
#include "updater/file_sha256.hpp"
#include "updater/hex_attribute.hpp"
#include "updater/kept_manifest.hpp"
#include "updater/manifest.hpp"
#include "updater/manifest_signature.hpp"

namespace tovik {
namespace {

using logger::level_t;
namespace fs = std::filesystem;

// A terminated client gets this long, after the termination's own pause, to let go of its
// files before it is started again.
constexpr std::chrono::milliseconds restart_pause{1000};
constexpr int start_attempts = 3;
// Below the updater's directory: the manifests of the last run and their validators.
constexpr const char* kept_manifests_folder = "UpdateCache";

std::string narrow(const std::wstring& text) {
    return wide_to_utf8(text);
}

// A new program must be runnable; other new files are plain data.
mode_t new_file_mode(const fs::path& staged) {
    std::array<char, 4> head{};
    int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? 0 : read(fd, head.data(), head.size());
    if (fd >= 0) {
        close(fd);
    }
    constexpr std::string_view elf_magic = "\177ELF";
    std::string_view start(head.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    bool program = start.substr(0, 4) == elf_magic || start.substr(0, 2) == "#!";
    return program ? 0755 : 0644;
}

void throw_on(const std::error_code& error) {
    if (error) {
        throw std::system_error(error);
    }
}

// Where the updater keeps the issue times of the signed manifests it accepted.
constexpr const char* accepted_manifests_file = "config/accepted_manifests";

// The staged file, already on disk and checked, becomes the installed one: by a rename where
// both lie on one file system, else by a flushed copy beside the target, checked again and
// renamed over it, so that the target is never seen half written.
void put_in_place(const fs::path& temp, const fs::path& local, mode_t mode, std::uint32_t crc) {
    if (chmod(temp.c_str(), mode) == 0 && std::rename(temp.c_str(), local.c_str()) == 0) {
        return;
    }
    const fs::path incoming = incoming_name(local);
    copy_result_t copied = copy_durable_file(temp, incoming, mode);
    int error = copied.error;
    if (error == 0 && std::rename(incoming.c_str(), local.c_str()) != 0) {
        error = errno;
    }
    if (error != 0 || copied.crc != crc) {
        std::error_code ignored;
        fs::remove(incoming, ignored);
    }
    throw_on(std::error_code(error, std::generic_category()));
    if (copied.crc != crc) {
        throw std::runtime_error("crc not equal");
    }
}

std::wstring file_name_part(const std::wstring& name) {
    std::size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// The patches whose attributes read as numbers: a patch is only ever a shortcut, so one that
// does not read is left out rather than failing the list.
std::vector<patch_entry_t> readable_patches(const std::wstring& base,
                                            const std::vector<manifest_patch_t>& patches) {
    std::vector<patch_entry_t> readable;
    for (const manifest_patch_t& patch : patches) {
        const std::string size = narrow(patch.from_size);
        patch_entry_t entry;
        try {
            entry.from_crc = hex_attribute_value(patch.from_crc);
        } catch (const std::exception&) {
            continue;
        }
        auto [end, error] =
            std::from_chars(size.data(), size.data() + size.size(), entry.from_size);
        if (patch.from_crc.empty() || patch.url.empty() || size.empty() || error != std::errc() ||
            end != size.data() + size.size()) {
            continue;
        }
        entry.url = base + patch.url;
        readable.push_back(std::move(entry));
    }
    return readable;
}

// The first patch that starts from the installed version, or none.
const patch_entry_t* usable_patch(const file_entry_t& entry) {
    for (const patch_entry_t& patch : entry.patches) {
        if (entry.installed_crc == patch.from_crc && entry.installed_size == patch.from_size) {
            return &patch;
        }
    }
    return nullptr;
}

// Where an entry's patch waits, beside its staged file.
fs::path patch_file(const file_entry_t& entry) {
    fs::path file = to_path(entry.temp_path);
    file += ".patch";
    return file;
}

}  // namespace

bool start_with_retries(const update_system_t& system, const std::wstring& program,
                        const std::wstring& arguments) {
    for (int attempt = 0; attempt < start_attempts; ++attempt) {
        if (system.start_program(program, arguments) != 0) {
            return true;
        }
    }
    return false;
}

auto_updater_t::auto_updater_t(logger::log_fn_t log, std::set<std::wstring> watched_names,
                               update_system_t system, progress_fn_t progress)
    : log_([log = std::move(log)](level_t level, const std::string& message) {
          if (log) {
              log(level, "[update] " + message);
          }
      }),
      progress_(std::move(progress)),
      watched_names_(std::move(watched_names)),
      system_(std::move(system)) {
    sweep_tmp_files(log_, to_path(system_.folders.root));
}

void auto_updater_t::report(std::uint8_t kind, std::uint32_t done) const {
    if (progress_) {
        progress_(kind, done, total_steps_);
    }
}

void auto_updater_t::require_signature(const std::wstring& public_key) {
    if (public_key.empty()) {
        public_key_.reset();
    } else {
        public_key_ = narrow(public_key);
    }
}

std::optional<std::string> auto_updater_t::accepted_signature(const std::wstring& url,
                                                              std::string_view body) const {
    if (!public_key_) {
        return std::string();
    }
    std::optional<public_key_t> key = parse_public_key(*public_key_);
    if (!key) {
        log_format(log_, level_t::error, "manifest public key invalid[%s]", *public_key_);
        return std::nullopt;
    }
    const std::wstring signature_at = signature_url(url);
    body_t signature;
    try {
        signature = system_.fetch(signature_at);
    } catch (const std::exception& error) {
        log_format(log_, level_t::error, "manifest signature missing[%s] error[%s]",
                   narrow(signature_at), error.what());
        return std::nullopt;
    }
    std::string text(signature.begin(), signature.end());
    if (!signature_matches(body, text, *key)) {
        log_format(log_, level_t::error, "manifest signature bad[%s]", narrow(signature_at));
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> auto_updater_t::current_manifest(const std::wstring& url) {
    if (!system_.fetch_if_changed) {
        body_t body = system_.fetch(url);
        std::string text(body.begin(), body.end());
        return accepted_signature(url, text) ? std::optional(std::move(text)) : std::nullopt;
    }
    const kept_manifests_t kept_manifests(to_path(system_.folders.root) / kept_manifests_folder);
    const std::string key = narrow(url);
    std::optional<kept_manifest_t> kept = kept_manifests.find(key);
    manifest_answer_t answer = kept ? system_.fetch_if_changed(url, kept->etag, kept->last_modified)
                                    : system_.fetch_if_changed(url, {}, {});
    if (answer.unchanged && kept) {
        log_format(log_, level_t::info, "manifest unchanged[%s]", key);
        // The kept copy passed the check when it was fetched; it is checked again, as the key
        // may have changed since. One that fails it is replaced by a fresh copy.
        std::optional<public_key_t> public_key;
        if (!public_key_ || ((public_key = parse_public_key(*public_key_)) &&
                             signature_matches(kept->body, kept->signature, *public_key))) {
            return std::move(kept->body);
        }
        log_format(log_, level_t::warning, "kept manifest signature bad[%s]", key);
        answer = system_.fetch_if_changed(url, {}, {});
    }
    std::string text(answer.body.begin(), answer.body.end());
    std::optional<std::string> signature = accepted_signature(url, text);
    if (!signature) {
        return std::nullopt;
    }
    if (!kept_manifests.keep(key, {answer.etag, answer.last_modified, text, *signature})) {
        // Only the next run's question is lost: it fetches the manifest whole.
        log_format(log_, level_t::warning, "keep manifest[%s] error", key);
    }
    return text;
}

bool auto_updater_t::fresh_as_required(const std::wstring& url, std::string_view body) const {
    if (!public_key_) {
        return true;
    }
    // A signed manifest stays valid for good; only its issue time tells a replayed old one
    // from the newest. Equal times are the same publication, fetched again.
    std::optional<std::uint64_t> issued = manifest_issued(body);
    if (!issued) {
        log_format(log_, level_t::error, "manifest issue time missing[%s]", narrow(url));
        return false;
    }
    accepted_manifests_t accepted(to_path(system_.folders.root) / accepted_manifests_file);
    const std::uint64_t newest = accepted.newest(narrow(url));
    if (*issued < newest) {
        log_format(log_, level_t::error, "manifest older than accepted[%s] issued[%s] accepted[%s]",
                   narrow(url), *issued, newest);
        return false;
    }
    if (*issued > newest && !accepted.accept(narrow(url), *issued)) {
        log_format(log_, level_t::error, "manifest issue time not kept[%s]", narrow(url));
        return false;
    }
    return true;
}

std::vector<file_entry_t> auto_updater_t::get_file_list(const std::wstring& base,
                                                        const std::wstring& url) {
    std::vector<file_entry_t> entries;
    try {
        // An altered manifest could name any file and content; with a key configured, only
        // a manifest its owner signed is read at all.
        std::optional<std::string> text = current_manifest(base + url);
        if (!text || !fresh_as_required(base + url, *text)) {
            return {};
        }
        std::optional<std::vector<manifest_file_t>> files = parse_manifest(*text);
        if (!files) {
            return {};
        }
        auto count = static_cast<std::uint32_t>(files->size());
        std::set<std::wstring> staged_paths;
        resolved_folders_t resolved_folders;
        total_steps_ = 3 * count;
        report(progress_kind::checking, 0);
        for (const manifest_file_t& file : *files) {
            std::optional<entry_paths_t> paths =
                entry_paths_for(file.name, system_.folders, resolved_folders);
            if (!paths) {
                // Nothing has been touched yet; the whole update fails rather than install a
                // manifest that reaches outside the folders it may change.
                log_format(log_, level_t::error, "refuse file[%s], its path leaves its folder",
                           narrow(file.name));
                return {};
            }
            file_entry_t entry;
            entry.name = file.name;
            entry.local_path = std::move(paths->local);
            entry.temp_path = std::move(paths->temp);
            // Names of different folders can meet in the staging directory; downloads running
            // side by side must not write one file.
            while (!staged_paths.insert(entry.temp_path).second) {
                entry.temp_path += L"~";
            }
            entry.url = base + file.url;
            entry.ver = file.ver;
            entry.crc = hex_attribute_value(file.crc);
            entry.time = hex_attribute_value(file.time);
            entry.del = hex_attribute_value(file.del) != 0;
            if (public_key_) {
                // A CRC-32 is easily matched by other content; a signed manifest binds each
                // file by its SHA-256.
                entry.sha256 = sha256_attribute_value(file.sha256);
                if (entry.sha256.empty()) {
                    log_format(log_, level_t::error, "refuse file[%s], it has no sha256",
                               narrow(file.name));
                    return {};
                }
            }
            entry.patches = readable_patches(base, file.patches);
            fs::path local = to_path(entry.local_path);
            std::error_code error;
            // A missing file is listed without reading anything.
            if (fs::exists(local, error)) {
                entry.installed_crc = file_crc32(local);
                entry.installed_size = fs::file_size(local, error);
            }
            if (entry.installed_crc != entry.crc) {
                entries.push_back(std::move(entry));
            }
            ++done_steps_;
            report(progress_kind::checking, done_steps_);
        }
        up_to_date_ = count - static_cast<std::uint32_t>(entries.size());
        if (entries.empty()) {
            nothing_to_update_ = true;
        }
        return entries;
    } catch (const std::exception& error) {
        log_format(log_, level_t::error, "win http error[%s]", error.what());
    } catch (...) {
        log_format(log_, level_t::error, "unknown error...");
    }
    return {};
}

void auto_updater_t::prepare_staging(const file_entry_t& entry) const {
    fs::path temp = to_path(entry.temp_path);
    std::error_code error;
    fs::create_directories(temp.parent_path(), error);
    throw_on(error);
    if (!fs::remove(temp, error) && error) {
        // A stale file that cannot go is moved out of the way instead.
        fs::path aside = temp;
        aside += ".tmp";
        std::error_code ignored;
        fs::rename(temp, aside, ignored);
    }
}

bool auto_updater_t::download_files(const std::vector<file_entry_t>& entries) {
    std::error_code ignored;
    if (!entries.empty()) {
        fs::create_directories(to_path(system_.folders.staging()), ignored);
    }
    done_steps_ += up_to_date_;
    bool failed = false;
    // Entries whose installed version a patch starts from get the patch; any failure of it
    // leaves the entry to a download of the whole file.
    std::vector<const patch_entry_t*> patch_of(entries.size(), nullptr);
    std::vector<download_job_t> jobs;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const file_entry_t& entry = entries[at];
        try {
            prepare_staging(entry);
        } catch (const std::exception& error) {
            log_format(log_, level_t::error, "download file[%s] error[%s]", narrow(entry.url),
                       error.what());
            failed = true;
            break;
        }
        patch_of[at] = system_.apply_patch ? usable_patch(entry) : nullptr;
        jobs.push_back(patch_of[at] != nullptr
                           ? download_job_t{patch_of[at]->url, patch_file(entry)}
                           : download_job_t{entry.url, to_path(entry.temp_path)});
    }
    std::size_t staged = 0;
    // The entry's staged file is complete (ok) or its last way failed; false stops the run.
    auto settle = [&](std::size_t at, bool ok, std::uint32_t crc, const std::string& why) {
        const file_entry_t& entry = entries[at];
        report(progress_kind::downloading, done_steps_);
        ++done_steps_;
        std::string error = why;
        if (ok && crc != entry.crc) {
            error = "crc not equal";
        }
        if (!ok || !error.empty()) {
            log_format(log_, level_t::error, "download file[%s] error[%s]", narrow(entry.url),
                       error);
            failed = true;
            return false;
        }
        staged_crcs_[entry.temp_path] = crc;
        ++staged;
        return true;
    };
    // Several files arrive at once, each written to its staged file as it comes; the first
    // failure stops the rest.
    std::vector<std::size_t> downloaded_patches;
    std::vector<std::size_t> whole_after_all;
    download_events_t events;
    events.started = [&](std::size_t job) {
        log_format(log_, level_t::info,
                   patch_of[job] != nullptr ? "download patch[%s]" : "download file[%s]",
                   narrow(jobs[job].url));
    };
    events.finished = [&](std::size_t job, const download_outcome_t& outcome) {
        if (patch_of[job] == nullptr) {
            return settle(job, outcome.ok, outcome.crc, outcome.error);
        }
        if (outcome.ok) {
            downloaded_patches.push_back(job);
        } else {
            log_format(log_, level_t::warning, "patch file[%s] error[%s]", narrow(entries[job].url),
                       outcome.error);
            whole_after_all.push_back(job);
        }
        return true;
    };
    if (!failed) {
        system_.download(jobs, events);
    }
    for (std::size_t at : downloaded_patches) {
        if (failed) {
            break;
        }
        const file_entry_t& entry = entries[at];
        patch_outcome_t made = system_.apply_patch(to_path(entry.local_path), patch_file(entry),
                                                   to_path(entry.temp_path));
        fs::remove(patch_file(entry), ignored);
        if (made.ok && made.crc != entry.crc) {
            made = {false, "crc not equal", made.crc};
        }
        if (!made.ok) {
            log_format(log_, level_t::warning, "patch file[%s] error[%s]", narrow(entry.url),
                       made.error);
            whole_after_all.push_back(at);
            continue;
        }
        settle(at, true, made.crc, {});
    }
    if (!failed && !whole_after_all.empty()) {
        std::vector<download_job_t> whole_jobs;
        for (std::size_t at : whole_after_all) {
            whole_jobs.push_back({entries[at].url, to_path(entries[at].temp_path)});
        }
        download_events_t whole_events;
        whole_events.started = [&](std::size_t job) {
            log_format(log_, level_t::info, "download file[%s]", narrow(whole_jobs[job].url));
        };
        whole_events.finished = [&](std::size_t job, const download_outcome_t& outcome) {
            return settle(whole_after_all[job], outcome.ok, outcome.crc, outcome.error);
        };
        system_.download(whole_jobs, whole_events);
    }
    if (!failed && staged == entries.size()) {
        // Staged files must be on disk before they replace installed ones; one flush for all.
        int flushed = entries.empty() ? 0 : flush_file_system(to_path(system_.folders.staging()));
        if (flushed == 0) {
            return true;
        }
        log_format(log_, level_t::error, "flush staged files error[%s]",
                   std::generic_category().message(flushed));
    }
    log_format(log_, level_t::error, "download file error, cleanup");
    // Transfers that were stopped half-way leave files too; staging holds only our own.
    for (const file_entry_t& entry : entries) {
        fs::remove(to_path(entry.temp_path), ignored);
        fs::remove(patch_file(entry), ignored);
        staged_crcs_.erase(entry.temp_path);
    }
    return false;
}

void auto_updater_t::check_staged(const file_entry_t& entry) const {
    // Two names staged at the same place would put one file's content under the other's name.
    auto staged = staged_crcs_.find(entry.temp_path);
    if (staged == staged_crcs_.end() || staged->second != entry.crc) {
        throw std::runtime_error("crc not equal");
    }
    if (!entry.sha256.empty() && file_sha256_hex(to_path(entry.temp_path)) != entry.sha256) {
        throw std::runtime_error("sha256 not equal");
    }
}

bool auto_updater_t::replace_files(const std::vector<file_entry_t>& entries) {
    done_steps_ += up_to_date_;
    // Every staged file is checked before the first installed file is touched.
    std::vector<bool> staged(entries.size());
    std::vector<fs::path> locals;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        std::error_code error;
        staged[at] = fs::exists(to_path(entries[at].temp_path), error);
        if (!staged[at]) {
            continue;
        }
        try {
            check_staged(entries[at]);
        } catch (const std::exception& failure) {
            log_format(log_, level_t::error, "replace file[%s] error[%s]", narrow(entries[at].name),
                       failure.what());
            return false;
        }
        locals.push_back(to_path(entries[at].local_path));
    }
    // The journal on disk lets the next start undo what a kill here would leave half done.
    std::optional<replacement_journal_t> journal;
    auto undo = [&](const std::string& name, const char* why) {
        log_format(log_, level_t::error, "replace file[%s] error[%s]", name, why);
        for (const fs::path& lost : journal ? journal->restore() : std::vector<fs::path>{}) {
            keep_backups_ = true;
            log_format(log_, level_t::error, "restore file[%s] error, backup kept", lost.string());
        }
        return false;
    };
    try {
        if (!locals.empty()) {
            journal.emplace(to_path(system_.folders.root));
            journal->begin(locals);
        }
    } catch (const fs::filesystem_error& failure) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const file_entry_t& listed) {
            return to_path(listed.local_path) == failure.path1();
        });
        const std::string message = failure.code().message();
        return undo(entry == entries.end() ? failure.path1().string() : narrow(entry->name),
                    message.c_str());
    } catch (const std::exception& failure) {
        return undo(locals.front().string(), failure.what());
    }
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const file_entry_t& entry = entries[at];
        report(progress_kind::replacing, done_steps_);
        ++done_steps_;
        if (!staged[at]) {
            continue;
        }
        fs::path temp = to_path(entry.temp_path);
        fs::path local = to_path(entry.local_path);
        try {
            log_format(log_, level_t::info, "replace file[%s]", narrow(entry.local_path));
            std::error_code error;
            fs::create_directories(local.parent_path(), error);
            throw_on(error);
            // Installed files are moved aside rather than written into: a running program
            // or a library mapped by one keeps its old file, and the move is the backup.
            mode_t mode = journal->set_aside(local, new_file_mode(temp));
            put_in_place(temp, local, mode, entry.crc);
            staged_crcs_.erase(entry.temp_path);
        } catch (const std::exception& failure) {
            return undo(narrow(entry.name), failure.what());
        }
    }
    // Backups outside the updater's directory, which its sweep does not reach, go with the
    // journal; those inside stay for the clean-up sweep.
    try {
        if (journal) {
            journal->commit();
        }
    } catch (const std::exception& failure) {
        return undo(locals.back().string(), failure.what());
    }
    return true;
}

bool auto_updater_t::install_list(const std::vector<file_entry_t>& entries) {
    for (const file_entry_t& entry : entries) {
        log_format(log_, level_t::info, "need update file[%s]", narrow(entry.name));
    }
    log_format(log_, level_t::info, "download files...");
    if (!download_files(entries)) {
        return false;
    }
    log_format(log_, level_t::info, "replace files...");
    return replace_files(entries);
}

void auto_updater_t::clean_up(const std::vector<file_entry_t>& entries) {
    log_format(log_, level_t::info, "delete tmp files...");
    std::error_code ignored;
    for (const file_entry_t& entry : entries) {
        fs::remove(to_path(entry.temp_path), ignored);
    }
    // Named without its trailing separator: a staging directory that is a link to elsewhere
    // loses the link, never what it points to.
    fs::remove_all(to_path(system_.folders.staging()).parent_path(), ignored);
    if (!keep_backups_) {
        remove_tmp_files(to_path(system_.folders.root));
    }
    log_format(log_, level_t::info, "over");
}

bool auto_updater_t::run_client_update(const std::wstring& base, const std::wstring& url,
                                       std::uint32_t client_id, const std::wstring& client_exe) {
    log_format(log_, level_t::info, "start auto update...[url=%s]", narrow(url));
    total_steps_ = 0;
    done_steps_ = 0;
    up_to_date_ = 0;
    nothing_to_update_ = false;
    if (client_exe.empty()) {
        log_format(log_, level_t::error, "moudle name is err");
        report(progress_kind::failed, done_steps_);
        return false;
    }
    bool succeeded = false;
    std::vector<file_entry_t> entries;
    try {
        log_format(log_, level_t::info, "get file list...");
        entries = get_file_list(base, url);
        if (entries.empty()) {
            log_format(log_, level_t::info, "no need update files");
        } else if (install_list(entries)) {
            log_format(log_, level_t::info, "start auto update params...");
            succeeded = true;
        }
    } catch (const std::exception& error) {
        log_format(log_, level_t::error, "auto update error[%s]", error.what());
    }
    // The client runs again after every attempt, whatever its outcome.
    try {
        if (client_id != 0) {
            system_.terminate_process(client_id);
            system_.sleep(restart_pause);
        }
        start_with_retries(system_, client_exe, L"--update " + std::to_wstring(system_.own_id));
        clean_up(entries);
    } catch (const std::exception& error) {
        log_format(log_, level_t::error, "auto update error[%s]", error.what());
    }
    if (succeeded || nothing_to_update_) {
        report(progress_kind::finished, total_steps_);
    } else {
        report(progress_kind::failed, done_steps_);
    }
    return succeeded;
}

bool auto_updater_t::lists_watched_file(const std::vector<file_entry_t>& entries) const {
    return std::any_of(entries.begin(), entries.end(), [this](const file_entry_t& entry) {
        return watched_names_.count(file_name_part(entry.name)) != 0;
    });
}

bool auto_updater_t::run_self_update(const std::wstring& base, const std::wstring& url) {
    try {
        log_format(log_, level_t::info, "start auto update...");
        log_format(log_, level_t::info, "get file list...");
        std::vector<file_entry_t> entries = get_file_list(base, url);
        bool restarted = false;
        if (!entries.empty() && install_list(entries) && lists_watched_file(entries)) {
            log_format(log_, level_t::info, "start auto update params...");
            restarted = start_with_retries(system_, system_.own_exe,
                                           L"auto_update " + std::to_wstring(system_.own_id));
        }
        clean_up(entries);
        return restarted;
    } catch (const std::exception& error) {
        log_format(log_, level_t::error, "auto update error[%s]", error.what());
    }
    return false;
}

}  // namespace tovik
