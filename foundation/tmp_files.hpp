#pragma once
// Removal of the temporary files that an interrupted update leaves behind.
#include <filesystem>

#include "foundation/logger.hpp"

namespace tovik {

// Removes every entry below path (its parent when path is no folder) whose extension is
// exactly ".~tmp", case-sensitive; errors are ignored.
void remove_tmp_files(const std::filesystem::path& path);

// The start-up sweep of both programs: logs "remove all tmp files..." at info, settles a
// replacement of the installation in folder that was cut short (see replacement_journal.hpp),
// then removes them below folder. Nothing is removed while another process replaces files or
// when the replacement cannot be rolled back.
void sweep_tmp_files(const logger::log_fn_t& log, const std::filesystem::path& folder);

}  // namespace tovik
