#pragma once
// The updater's downloads over the transfer library: a manifest into memory, and the files of
// an update straight to their staged files, several at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/transfer_limits.hpp"

namespace tovik {

using body_t = std::vector<std::uint8_t>;

struct download_job_t {
    std::wstring url;
    std::filesystem::path file;  // created, or emptied when it exists
};

struct download_outcome_t {
    bool ok = false;
    std::string error;      // why the last attempt failed
    std::uint32_t crc = 0;  // CRC-32 of the bytes written
    int attempts = 0;       // requests made for the file, the first one included
};

struct download_events_t {
    // A job's first attempt begins.
    std::function<void(std::size_t job)> started;
    // A job has ended for good; false stops the others: transfers in flight end, none starts.
    std::function<bool(std::size_t job, const download_outcome_t& outcome)> finished;
};

// Runs the jobs, at most limits.parallel at a time, each with its attempts; every job that
// started ends in exactly one finished event, unless an earlier event stopped the run.
void download_files_in_parallel(const std::vector<download_job_t>& jobs,
                                const download_events_t& events, const transfer_limits_t& limits);

// The body of a 200 answer, at most limits.manifest_cap bytes. Throws http::http_error_t (or
// std::runtime_error for a body over the cap) after the last failed attempt.
body_t fetch_capped(const std::wstring& url, const transfer_limits_t& limits);

// A manifest's answer to a request made with the validators of the copy the caller holds.
struct manifest_answer_t {
    bool unchanged = false;  // 304: the held copy is current, and body is empty
    body_t body;
    // What names this version for the next request; empty when the server gave nothing.
    std::string etag;
    std::string last_modified;
};

// As fetch_capped, but asks with If-None-Match / If-Modified-Since for whichever of etag and
// last_modified is not empty, and takes a 304 as "unchanged".
manifest_answer_t fetch_if_changed(const std::wstring& url, const std::string& etag,
                                   const std::string& last_modified,
                                   const transfer_limits_t& limits);

}  // namespace tovik
