#include "updater/install_folders.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const tovik::install_folders_t folders{L"/opt/skivora/", L"/usr/lib/", L"/opt/"};

struct path_case_t {
    std::wstring name;
    std::wstring local;
    std::wstring temp;
};

class ManifestNames : public testing::TestWithParam<path_case_t> {};

TEST_P(ManifestNames, MapToInstalledAndStagedPaths) {
    auto paths = tovik::entry_paths_for(GetParam().name, folders);
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->local, GetParam().local);
    EXPECT_EQ(paths->temp, GetParam().temp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestNames,
    testing::Values(path_case_t{L"%root%\\skivora", L"/opt/skivora/skivora",
                                L"/opt/skivora/UpdateTemp/skivora"},
                    path_case_t{L"%root%\\html\\js\\app.js", L"/opt/skivora/html/js/app.js",
                                L"/opt/skivora/UpdateTemp/html/js/app.js"},
                    path_case_t{L"%system%\\libvk.so", L"/usr/lib/libvk.so",
                                L"/opt/skivora/UpdateTemp/libvk.so"},
                    path_case_t{L"%program%\\Varnel\\Varnel", L"/opt/Varnel/Varnel",
                                L"/opt/skivora/UpdateTemp/Varnel/Varnel"},
                    // only the first placeholder of the table is replaced
                    path_case_t{L"%root%\\%program%\\x", L"/opt/skivora/%program%/x",
                                L"/opt/skivora/UpdateTemp/%program%/x"},
                    // the character after the placeholder goes with it
                    path_case_t{L"%root%skivora", L"/opt/skivora/kivora",
                                L"/opt/skivora/UpdateTemp/kivora"},
                    // climbing that stays inside is resolved, not refused
                    path_case_t{L"%root%\\html\\..\\skivora", L"/opt/skivora/skivora",
                                L"/opt/skivora/UpdateTemp/skivora"},
                    path_case_t{L"%root%\\.\\html\\\\a.js", L"/opt/skivora/html/a.js",
                                L"/opt/skivora/UpdateTemp/html/a.js"},
                    // a name without placeholder is installed as it is but still staged apart
                    path_case_t{L"/etc/skivora/a.conf", L"/etc/skivora/a.conf",
                                L"/opt/skivora/UpdateTemp/etc/skivora/a.conf"},
                    path_case_t{L"\\etc\\skivora\\a.conf", L"/etc/skivora/a.conf",
                                L"/opt/skivora/UpdateTemp/etc/skivora/a.conf"}));

class RefusedNames : public testing::TestWithParam<std::wstring> {};

TEST_P(RefusedNames, LeaveTheirFolder) {
    EXPECT_FALSE(tovik::entry_paths_for(GetParam(), folders).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedNames,
    testing::Values(
        // out of the installation, into its parent and beyond
        L"%root%\\..\\skivora", L"%root%\\..\\..\\x.txt", L"%root%/../skivora",
        L"%root%\\html\\..\\..\\skivora", L"%root%\\\\..\\x", L"%system%\\..\\x",
        L"%program%\\..\\..\\etc\\passwd",
        // the folder itself, or a directory rather than a file
        L"%root%", L"%root%\\", L"%root%\\html\\", L"%root%\\.",
        // into the staging directory, which the clean-up removes
        L"%root%\\UpdateTemp\\x", L"%root%\\html\\..\\UpdateTemp\\x",
        // a placeholder that does not start the name leaves the path outside its folder
        L"%program%\\%root%\\x", L"x%root%\\y",
        // relative to whatever the working directory is
        L"skivora", L"C:\\data\\a.dat"));

}  // namespace
