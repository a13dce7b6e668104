// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the ROM sets: a program installed in a folder of its own, so that the ROM
// search finds the files a test writes into its configuration folders, stand-in images made of
// counting bytes with the bytes a test checks put in place, and the files of a set cut from one
// 16 KB BIOS image.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "emu/core/memory_map.h"
#include "tests/emu/machines/machine_test_support.h"
#include "support/scratch_folder.h"

namespace emu::test {

// Where a ROM file of a set comes from: a part of the 16 KB image, or a filler of its own size.
enum class Cut {
    kWhole,
    kLowHalf,
    kHighHalf,
    kEvenBytes,
    kOddBytes,
    kFiller8K,
    kFiller32K,
    kPadded32K
};

inline std::vector<uint8_t> CutImage(const std::vector<uint8_t>& image, Cut cut) {
    const auto half = static_cast<long>(image.size() / 2);
    switch (cut) {
        case Cut::kWhole:
            return image;
        case Cut::kLowHalf:
            return std::vector<uint8_t>(image.begin(), image.begin() + half);
        case Cut::kHighHalf:
            return std::vector<uint8_t>(image.begin() + half, image.end());
        case Cut::kEvenBytes:
        case Cut::kOddBytes: {
            std::vector<uint8_t> lane;
            for (size_t i = cut == Cut::kOddBytes ? 1 : 0; i < image.size(); i += 2) {
                lane.push_back(image[i]);
            }
            return lane;
        }
        case Cut::kFiller8K:
            return std::vector<uint8_t>(0x2000, 0xFF);
        case Cut::kFiller32K:
            return std::vector<uint8_t>(0x8000, 0xFF);
        case Cut::kPadded32K: {
            std::vector<uint8_t> padded(0x8000 - image.size(), 0xFF);
            padded.insert(padded.end(), image.begin(), image.end());
            return padded;
        }
    }
    return {};
}

// A file of a ROM set and how it is cut from the image.
struct RomFile {
    const char* name;
    Cut cut;
};

class RomFolders {
public:
    RomFolders() {
        root_ = test_support::MakeFreshFolder("qde-roms");
        std::filesystem::create_directories(root_ / "opt" / "qde");
        // Run from the root, the program's path starts with "opt": an installed program, which
        // also searches the per-user data folder.
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        common::Folders::OverrideHostPaths("./opt/qde/emu", (root_ / "appdata").c_str());
        common::Folders::Init();
    }
    ~RomFolders() {
        common::Folders::OverrideHostPaths(nullptr, nullptr);
        std::filesystem::current_path(oldCwd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    RomFolders(const RomFolders&) = delete;
    RomFolders& operator=(const RomFolders&) = delete;

    // The program folder and the per-user data folder, with their separators.
    static std::string Program() { return "./opt/qde/"; }
    std::string Data() const { return (root_ / "appdata" / "QORDorvaEmu").string() + "/"; }
    // The family's folder under the program folder, where most tests put their files.
    std::string Family() const { return Program() + "configs/pc_xt/"; }

    // Writes bytes as the family folder's file name (or as path when it holds a slash).
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = name.find('/') == std::string::npos ? Family() + name : name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Writes each file of a set as its cut of image.
    void WriteSet(const std::vector<uint8_t>& image, const std::vector<RomFile>& files) const {
        for (const RomFile& file : files) {
            Write(file.name, CutImage(image, file.cut));
        }
    }

private:
    std::filesystem::path root_;
    std::filesystem::path oldCwd_;
};

// A model with its ROM folders, started with a sub-model code.
template <typename Model>
struct RomBoard {
    bool Start(int32_t code) {
        model.machine.subModel = code;
        return model.Start();
    }
    // count bytes of RAM from address.
    std::vector<uint8_t> Memory(uint32_t address, size_t count) {
        const uint8_t* ram = model.machine.memory->RamBase();
        return std::vector<uint8_t>(ram + address, ram + address + count);
    }

    RomFolders folders;
    BuiltModel<Model> model;
};

// size bytes counting up from seed, never 75h/90h pairs by accident at a patch site.
inline std::vector<uint8_t> StandIn(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 3 + (i >> 9));
    }
    return bytes;
}

// An image that ends at 1 MB with the given bytes at a physical address.
inline void PutAt(std::vector<uint8_t>& image, uint32_t imageBase, uint32_t address,
                  const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        image.at(address - imageBase + i) = bytes[i];
    }
}

}  // namespace emu::test
