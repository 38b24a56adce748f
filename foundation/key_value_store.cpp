#include "foundation/key_value_store.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "foundation/log_format.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

// Reads the whole file and hands out fields; a field beyond the end raises "file not good", so
// no count or length can make the loader read or allocate past what the file holds.
class field_reader_t {
public:
    explicit field_reader_t(std::string bytes) : bytes_(std::move(bytes)) {}

    bool at_end() const { return offset_ >= bytes_.size(); }

    std::uint32_t number() {
        const std::string raw = take(4);
        return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[0])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(raw[1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(raw[2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(raw[3])) << 24;
    }

    std::string take(std::size_t size) {
        if (size > bytes_.size() - offset_) {
            offset_ = bytes_.size();
            throw std::runtime_error("file not good");
        }
        std::string field = bytes_.substr(offset_, size);
        offset_ += size;
        return field;
    }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

void put_number(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

key_value_store_t::key_value_store_t(std::filesystem::path file, logger::log_fn_t log)
    : file_(std::move(file)), log_(std::move(log)) {}

void key_value_store_t::load() {
    std::lock_guard lock(mutex_);
    bool ok = false;
    try {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec)) {
            throw std::runtime_error("file not exist");
        }
        std::optional<std::string> bytes = read_regular_file(file_);
        if (!bytes && std::filesystem::is_regular_file(file_, ec)) {
            // An existing file we cannot open is made anew, as an empty store.
            write_whole_file(file_, "");
            bytes = read_regular_file(file_);
        }
        if (!bytes) {
            // A FIFO or device here would otherwise block the start for good.
            throw std::runtime_error("file not good");
        }
        field_reader_t reader(std::move(*bytes));
        if (!reader.at_end()) {
            std::uint32_t count = reader.number();
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string key = reader.take(reader.number());
                std::string value = reader.take(reader.number());
                entries_[key] = std::move(value);
            }
        }
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        log_format(log_, logger::level_t::error, "load local_data_dat.dat error");
    }
}

std::optional<std::string> key_value_store_t::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void key_value_store_t::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    entries_[key] = value;
    save_locked();
}

void key_value_store_t::erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    save_locked();
}

std::map<std::string, std::string> key_value_store_t::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool key_value_store_t::save_locked() const {
    std::string bytes;
    put_number(bytes, static_cast<std::uint32_t>(entries_.size()));
    for (const auto& [key, value] : entries_) {
        put_number(bytes, static_cast<std::uint32_t>(key.size()));
        bytes += key;
        put_number(bytes, static_cast<std::uint32_t>(value.size()));
        bytes += value;
    }
    // A new file replaces the old one only once it is complete on disk: a crash or a full disk
    // never leaves the store half written.
    bool ok = write_whole_file(file_, bytes);
    if (!ok) {
        log_format(log_, logger::level_t::error, "save local_data_dat.dat error");
    }
    return ok;
}

}  // namespace tovik
