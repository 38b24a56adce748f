#include "foundation/per_day_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "foundation/exe_dir.hpp"
#include "foundation/write_all.hpp"

namespace logger::sink {
namespace {

// The stretch of the file mapped at a time: a day's cap is a handful of them.
constexpr std::size_t stretch_bytes = 1024 * 1024;

// How often the file is cut to its lines, so that readers seldom see the unused stretch.
constexpr task::ticks_t flush_interval = std::chrono::seconds(10);
constexpr task::ticks_t rotation_interval = std::chrono::hours(24);

std::tm local_time(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::uintmax_t file_size(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

// The end of the file's text: a process that died while it had a stretch mapped left the unused
// rest of it, zero bytes, which no line ends in.
std::uintmax_t text_end(int fd, std::uintmax_t size) {
    std::vector<char> tail(static_cast<std::size_t>(std::min<std::uintmax_t>(size, stretch_bytes)));
    const auto from = size - tail.size();
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(from));
    if (got != static_cast<ssize_t>(tail.size())) {
        return size;
    }
    std::size_t end = tail.size();
    while (end > 0 && tail[end - 1] == '\0') {
        --end;
    }
    return from + end;
}

}  // namespace

file_t::file_t(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_) {
        return;
    }
    owner_ = ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
    end_ = file_size(fd_.get());
    if (owner_) {
        const std::uintmax_t text = text_end(fd_.get(), end_);
        if (text != end_ && ::ftruncate(fd_.get(), static_cast<off_t>(text)) == 0) {
            end_ = text;
        }
        size_left_ = end_;
    } else {
        // Another process maps the file: our lines go after everything it holds.
        ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_APPEND);
    }
}

file_t::~file_t() {
    flush();
}

void file_t::write(const std::string& line) {
    // The cap counts every line written before, all of them on disk already.
    if (!fd_ || end_ > max_file_bytes || line.empty()) {
        return;
    }
    if (owner_ && line.size() <= stretch_bytes / 2 && map_room(line.size())) {
        std::memcpy(stretch_ + (end_ - stretch_offset_), line.data(), line.size());
        end_ += line.size();
        return;
    }
    append(line.data(), line.size());
}

void file_t::append(const char* data, std::size_t size) {
    unmap();
    bool written = false;
    if (owner_) {
        // Over the unused stretch, which the flush below cuts off.
        written =
            ::pwrite(fd_.get(), data, size, static_cast<off_t>(end_)) == static_cast<ssize_t>(size);
        end_ += written ? size : 0;
        size_left_ = std::max(size_left_, end_);
        flush();
    } else if (tovik::write_all(fd_.get(), data, size)) {
        end_ += size;
    }
}

bool file_t::map_room(std::size_t size) {
    if (stretch_ != nullptr && end_ + size <= stretch_offset_ + stretch_size_) {
        return true;
    }
    unmap();
    // A process that could not take the lock appends after the size we left: its lines stay.
    if (const std::uintmax_t size = file_size(fd_.get()); size > size_left_) {
        end_ = size;
    }
    const auto page = static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE));
    const std::uintmax_t offset = end_ / page * page;
    // Allocated, not only sized: a write into a mapped hole on a full disk would fault.
    if (::fallocate(fd_.get(), 0, static_cast<off_t>(offset), stretch_bytes) != 0) {
        return false;
    }
    void* mapped = ::mmap(nullptr, stretch_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(),
                          static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        return false;
    }
    stretch_ = static_cast<char*>(mapped);
    stretch_offset_ = offset;
    stretch_size_ = stretch_bytes;
    size_left_ = std::max(size_left_, offset + stretch_bytes);
    return true;
}

void file_t::unmap() {
    if (stretch_ != nullptr) {
        ::munmap(stretch_, stretch_size_);
        stretch_ = nullptr;
    }
}

void file_t::flush() {
    if (!fd_ || !owner_) {
        return;
    }
    unmap();
    const std::uintmax_t size = file_size(fd_.get());
    // Lines another process appended after the size we left are kept, unused stretch and all.
    if (size > end_ && size <= size_left_ &&
        ::ftruncate(fd_.get(), static_cast<off_t>(end_)) == 0) {
        size_left_ = end_;
    }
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
