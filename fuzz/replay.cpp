// Runs a fuzz target once on every file of the folders given, without libFuzzer:
// the seed corpora replayed as an ordinary test, in any build.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replayFolder(const std::string& folder, int& count) {
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr)
        return false;
    while (dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream file(folder + "/" + entry->d_name, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    closedir(entries);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (!replayFolder(argv[i], count)) {
            fprintf(stderr, "cannot read the folder %s\n", argv[i]);
            return 1;
        }
    }
    printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
