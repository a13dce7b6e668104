// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer's entry points for a program of one target. With the environment variable
// QDE_FUZZ_WRITE_SEEDS naming a folder, the program writes the target's seeds there and exits;
// otherwise the target runs the empty input once before the fuzzing starts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (fuzz::Targets().size() != 1) {
        std::fprintf(stderr, "a fuzz program holds exactly one target\n");
        std::exit(1);
    }
    const char* folder = std::getenv("QDE_FUZZ_WRITE_SEEDS");
    if (folder == nullptr) {
        // A target builds what its inputs share on its first run (the whole-machine targets boot
        // a machine for a snapshot, seconds under the sanitizers): one run of the empty input
        // here, before libFuzzer times the inputs, keeps that out of every input's time limit.
        static const uint8_t kEmpty[1] = {};
        fuzz::Targets().front().run(kEmpty, 0);
        return 0;
    }
    const std::vector<fuzz::Bytes> seeds = fuzz::Targets().front().seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/seed-%03zu", i);
        const std::string path = std::string(folder) + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(seeds[i].data(), 1, seeds[i].size(),
                                                            file) == seeds[i].size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "cannot write seed %s\n", path.c_str());
            std::exit(1);
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), folder);
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Targets().front().run(data, size);
    return 0;
}
