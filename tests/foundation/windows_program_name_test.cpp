/*
 * A table checks that without_exe_suffix drops a final ".exe" in any letter case, keeping any path
 * in front. It gives nullopt when the suffix is missing, sits before other text or lacks its dot,
 * and when the name is only ".exe" or empty.
 */
#include "foundation/windows_program_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/text_conversion.hpp"

namespace {

TEST(without_exe_suffix, drops_a_trailing_exe_of_any_case_only) {
    struct case_t {
        std::wstring name;
        std::optional<std::wstring> stripped;
    };
    const case_t cases[] = {
        {L"Varnel.exe", L"Varnel"},
        {L"Varnel.EXE", L"Varnel"},
        {L"brenclient64.Exe", L"brenclient64"},
        {L"/opt/skivora/Varnel/1.0/Varnel.exe", L"/opt/skivora/Varnel/1.0/Varnel"},
        {L"Varnel", std::nullopt},
        {L"Varnel.exe.bak", std::nullopt},
        {L"Varnelexe", std::nullopt},
        {L".exe", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& [name, stripped] : cases) {
        EXPECT_EQ(tovik::without_exe_suffix(name), stripped) << tovik::wide_to_utf8(name);
    }
}

}  // namespace
