// Writes preferences as fast as it can, for the tests of the registry file
// that run several processes at once or kill one in the middle of a write.
//
//   registry_writer <name prefix> <count> <blob bytes>
//
// Stores /Stress/<prefix><i> = i for i = 0 .. count-1, each followed by a
// blob of the given size, and prints i on its own line once the value is
// stored.
#include "Utils/Buffer.h"
#include "Utils/Preferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_writer <prefix> <count> <blob bytes>\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    const size_t blobBytes = static_cast<size_t>(std::atol(argv[3]));
    const Preferences node(L"/Stress");
    const std::wstring widePrefix(prefix.begin(), prefix.end());
    Utils::Buffer blob(blobBytes);
    if (blobBytes > 0)
        std::memset(blob.data(), 0xA5, blobBytes);
    for (int i = 0; i < count; ++i) {
        node.putInt(widePrefix + std::to_wstring(i), i);
        if (blobBytes > 0)
            node.putByteArray(widePrefix + L"Blob", blob);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
