#include "foundation/per_day_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "foundation/exe_dir.hpp"
#include "foundation/write_all.hpp"

namespace logger::sink {
namespace {

// Output reaches the disk when this much is buffered, or at the periodic flush.
constexpr std::size_t buffer_limit = 64 * 1024;

constexpr task::ticks_t flush_interval = std::chrono::seconds(10);
constexpr task::ticks_t rotation_interval = std::chrono::hours(24);

std::tm local_time(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

file_t::file_t(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    struct stat info {};
    if (fd_ && ::fstat(fd_.get(), &info) == 0) {
        disk_size_ = static_cast<std::uintmax_t>(info.st_size);
    }
}

file_t::~file_t() {
    flush();
}

void file_t::write(const std::string& line) {
    // The cap counts what is on disk only: buffered lines are not part of the size yet.
    if (!fd_ || disk_size_ > max_file_bytes) {
        return;
    }
    buffer_ += line;
    if (buffer_.size() >= buffer_limit) {
        flush();
    }
}

void file_t::flush() {
    if (!fd_ || buffer_.empty()) {
        return;
    }
    if (tovik::write_all(fd_.get(), buffer_.data(), buffer_.size())) {
        disk_size_ += buffer_.size();
    }
    buffer_.clear();
}

std::chrono::system_clock::time_point next_local_midnight(
    std::chrono::system_clock::time_point now) {
    std::tm date = local_time(now + std::chrono::seconds(86400));
    date.tm_hour = 0;
    date.tm_min = 0;
    date.tm_sec = 0;
    date.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

struct per_day_file_t::impl {
    std::shared_ptr<logger_t> channel;
    task::scheduler_t& scheduler;
    clock_fn_t clock;
    std::string name;
    std::mutex mutex;
    std::shared_ptr<file_t> file;
    std::uint32_t sink_id = 0;

    impl(std::shared_ptr<logger_t> c, task::scheduler_t& s, clock_fn_t k)
        : channel(std::move(c)), scheduler(s), clock(std::move(k)) {}

    ~impl() {
        std::lock_guard lock(mutex);
        if (file) {
            file->flush();
        }
    }

    void open_today(const std::shared_ptr<impl>& self) {
        char date[16];
        std::tm local = local_time(clock());
        std::strftime(date, sizeof date, "%Y%m%d", &local);
        auto next = std::make_shared<file_t>(
            tovik::path_in_exe_dir(L"log/" + std::wstring(name.begin(), name.end()) + L"-" +
                                   std::wstring(date, date + 8) + L".log"));
        {
            std::lock_guard lock(mutex);
            if (file) {
                file->flush();
            }
            file = std::move(next);
        }
        // The sink holds the implementation weakly: a channel may outlive its file sink.
        std::weak_ptr<impl> weak = self;
        sink_id = channel->add_sink([weak](const std::string& line) {
            if (auto alive = weak.lock()) {
                std::lock_guard lock(alive->mutex);
                alive->file->write(line);
            }
        });
    }
};

per_day_file_t::per_day_file_t(std::shared_ptr<logger_t> channel, task::scheduler_t& scheduler,
                               clock_fn_t clock)
    : impl_(std::make_shared<impl>(std::move(channel), scheduler, std::move(clock))) {}

void per_day_file_t::start(const std::string& channel_name) {
    impl_->name = channel_name;
    impl_->open_today(impl_);
    std::weak_ptr<impl> weak = impl_;
    impl_->scheduler.schedule(
        impl_->scheduler.now() + (next_local_midnight(impl_->clock()) - impl_->clock()),
        [weak]() -> task::ticks_t {
            auto self = weak.lock();
            if (!self) {
                return task::ticks_t::zero();
            }
            self->channel->remove_sink(self->sink_id);
            self->open_today(self);
            return rotation_interval;
        });
    impl_->scheduler.schedule(impl_->scheduler.now() + flush_interval, [weak]() -> task::ticks_t {
        auto self = weak.lock();
        if (!self) {
            return task::ticks_t::zero();
        }
        std::lock_guard lock(self->mutex);
        self->file->flush();
        return flush_interval;
    });
}

void per_day_file_t::flush() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->file) {
        impl_->file->flush();
    }
}

}  // namespace logger::sink
