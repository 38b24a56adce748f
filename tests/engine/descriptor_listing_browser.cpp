// Stands in for the browser: prints the descriptors it was started with, then leaves.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) {
        return 1;
    }
    std::set<int> descriptors;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            descriptors.insert(std::atoi(entry->d_name));
        }
    }
    descriptors.erase(dirfd(listing));
    closedir(listing);
    std::printf("descriptors:");
    for (const int fd : descriptors) {
        std::printf(" %d", fd);
    }
    std::printf("\n");
    return 0;
}
