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
    EXPECT_EQ(tovik::local_path_for(GetParam().name, folders), GetParam().local);
    EXPECT_EQ(tovik::temp_path_for(GetParam().name, folders), GetParam().temp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestNames,
    testing::Values(
        path_case_t{L"%root%\\skivora", L"/opt/skivora/skivora",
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
        path_case_t{L"%program%\\%root%\\x", L"%program%//opt/skivora/x",
                    L"/opt/skivora/UpdateTemp/%program%/%root%/x"},
        // the character after the placeholder goes with it
        path_case_t{L"%root%skivora", L"/opt/skivora/kivora", L"/opt/skivora/UpdateTemp/kivora"},
        path_case_t{L"%root%", L"/opt/skivora/", L"/opt/skivora/UpdateTemp/"},
        // a name without placeholder is installed as it is but still staged apart
        path_case_t{L"/etc/skivora/a.conf", L"/etc/skivora/a.conf",
                    L"/opt/skivora/UpdateTemp/etc/skivora/a.conf"},
        path_case_t{L"C:\\data\\a.dat", L"C:/data/a.dat", L"/opt/skivora/UpdateTemp/data/a.dat"}));

}  // namespace
