#pragma once
// Writes every byte to a descriptor, going on after short writes and interrupted calls.
#include <cstddef>

namespace tovik {

// False on the first failing write, with errno telling why.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace tovik
