/*
 * Builds an update_system_t whose every hook works on a shared machine_record_t, so a test fills
 * the record before the run and reads it afterwards. The download hook goes through the fake
 * fetch, writes each body to its job's file and reports its CRC-32, the way the real downloader's
 * events expect. The record's executables table maps process ids to paths, and own_exe sits at
 * root/update beside the three installation folders. log_record_t collects logger calls, and the
 * manifest helpers turn rows of file content into manifest text with checksums computed from that
 * content.
 */
#pragma once
// An update system that records what an update run asks of the machine: downloads come from
// a table, programs are not started and processes are not ended.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logger.hpp"
#include "foundation/text_conversion.hpp"
#include "tests/updater/manifest_text.hpp"
#include "updater/file_crc.hpp"
#include "updater/update_system.hpp"

namespace testing_support {

struct machine_record_t {
    std::map<std::wstring, std::string> bodies;  // by URL; a missing URL answers 404
    std::mutex fetch_mutex;                      // downloads may run side by side
    std::vector<std::wstring> fetched;
    std::vector<std::pair<std::wstring, std::wstring>> started;
    // Each failing attempt returns 0 and records nothing; once the count reaches zero every later
    // start succeeds.
    int failing_starts = 0;  // so many start attempts fail first
    std::vector<std::uint32_t> terminated;
    std::map<std::uint32_t, std::wstring> executables;  // by process id; others run nothing
    bool terminate_succeeds = true;
    std::chrono::milliseconds slept{0};
    int sleeps = 0;
};

inline constexpr std::uint32_t fake_own_id = 4242;

inline tovik::update_system_t fake_update_system(const std::shared_ptr<machine_record_t>& record,
                                                 const std::filesystem::path& root) {
    tovik::update_system_t system;
    // Every requested URL is recorded under the lock before the lookup, so failed fetches show up
    // in fetched too.
    system.fetch = [record](const std::wstring& url) {
        std::lock_guard lock(record->fetch_mutex);
        record->fetched.push_back(url);
        auto found = record->bodies.find(url);
        if (found == record->bodies.end()) {
            throw std::runtime_error("404 Not Found");
        }
        return tovik::body_t(found->second.begin(), found->second.end());
    };
    // One file after the other, as the table has them; the first failure stops the rest.
    system.download = [fetch = system.fetch](const std::vector<tovik::download_job_t>& jobs,
                                             const tovik::download_events_t& events) {
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            events.started(job);
            tovik::download_outcome_t outcome;
            try {
                tovik::body_t body = fetch(jobs[job].url);
                // The temporary ofstream is flushed and closed at the end of this statement,
                // before the CRC is taken and finished is called.
                std::ofstream(jobs[job].file, std::ios::binary)
                    .write(reinterpret_cast<const char*>(body.data()),
                           static_cast<std::streamsize>(body.size()));
                outcome.ok = true;
                // Starting from 0 gives the CRC-32 of the whole body, as crc32_of would.
                outcome.crc = tovik::crc32_update(0, body.data(), body.size());
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            // A false answer from finished stops the loop, so later jobs are neither started nor
            // fetched.
            if (!events.finished(job, outcome)) {
                return;
            }
        }
    };
    // Successful starts all report process id 777; a failing start returns 0 as its error signal.
    system.start_program = [record](const std::wstring& program, const std::wstring& arguments) {
        if (record->failing_starts > 0) {
            --record->failing_starts;
            return std::uint32_t{0};
        }
        record->started.emplace_back(program, arguments);
        return std::uint32_t{777};
    };
    // The id is recorded even when ending fails, so tests can see the attempt.
    system.terminate_process = [record](std::uint32_t id) {
        record->terminated.push_back(id);
        return record->terminate_succeeds;
    };
    // The fake never finds a running process by name.
    system.find_process = [](const std::wstring&) { return std::uint32_t{0}; };
    system.process_executable = [record](std::uint32_t id) {
        auto found = record->executables.find(id);
        return found == record->executables.end() ? std::wstring() : found->second;
    };
    // Only tallies the pauses, so retry waits cost the test no time.
    system.sleep = [record](std::chrono::milliseconds pause) {
        record->slept += pause;
        ++record->sleeps;
    };
    system.own_id = fake_own_id;
    // The executor test relies on this exact path, since it compares process paths against own_exe
    // and the recorded start.
    system.own_exe = tovik::utf8_to_wide((root / "update").string());
    std::wstring dir = tovik::utf8_to_wide(root.string()) + L"/";
    // Each folder ends in a slash, so callers can append file names directly.
    system.folders = {dir, dir + L"system/", dir + L"programs/"};
    return system;
}

struct log_record_t {
    std::vector<std::pair<logger::level_t, std::string>> lines;

    // The returned function captures this, so the log_record_t must outlive every call made
    // through it.
    logger::log_fn_t fn() {
        return [this](logger::level_t level, const std::string& text) {
            lines.emplace_back(level, text);
        };
    }
    bool has(logger::level_t level, const std::string& text) const {
        for (const auto& line : lines) {
            if (line.first == level && line.second == text) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            out.push_back(line.second);
        }
        return out;
    }
};

struct manifest_row_t {
    std::string name;
    std::string url;
    std::string content;  // its CRC-32 goes into the manifest
};

// Each row's CRC is computed from its content, so a test can serve different bytes under the same
// row to make a checksum mismatch.
inline std::string manifest_xml(const std::vector<manifest_row_t>& rows) {
    std::vector<manifest_line_t> lines;
    for (const auto& row : rows) {
        lines.push_back({row.name, row.url, crc_hex(row.content)});
    }
    return manifest_text(lines);
}

// As a signed manifest has it: issued at that time, every file with its SHA-256.
inline std::string signed_manifest_xml(const std::vector<manifest_row_t>& rows,
                                       const std::string& issued) {
    std::vector<manifest_line_t> lines;
    for (const auto& row : rows) {
        lines.push_back({row.name, row.url, crc_hex(row.content), sha256_hex(row.content)});
    }
    return manifest_text(lines, issued);
}

}  // namespace testing_support
