// SPDX-License-Identifier: GPL-2.0-or-later
// A diskette image made by the host's own FAT tools, read through a drive under the base
// controller, with a small FAT12 walker of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "emu/storage/fdc_nec765.h"
#include "emu/storage/fdc_wd179x.h"
#include "emu/storage/storage_test_support.h"

namespace emu {
namespace {

using test::ImageFile;

// The shell looks the name up and the exit status gives the answer, zero meaning found. The name
// goes into the command unquoted, so it must be one plain word.
bool HaveTool(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An unset variable counts as no, and so does a value other than exactly "true", such as "1".
bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Joins two bytes, low byte first: 0x00 then 0x02 gives 0x0200, or 512. There is no range check,
// so the caller must keep at + 1 inside the vector.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Reads logical sectors through the drive, as the BIOS does: position, then the whole sector.
class SectorReader {
public:
    SectorReader(DiskDrive* drive) : drive_(drive) {}

    // All three indexes count from 0. With 18 sectors and 2 heads, sector 71 gives cylinder 71 /
    // 36 = 1, head (71 / 18) % 2 = 1 and index 71 % 18 = 17. The drive must already report a
    // geometry, because zero sectors or heads would divide by zero. A failed seek or read is
    // recorded, but the 512 bytes are still returned and the caller goes on.
    std::vector<uint8_t> Read(uint32_t lba) {
        const uint64_t spt = drive_->SectorsPerTrack();
        const uint64_t heads = drive_->Heads();
        std::vector<uint8_t> sector(512);
        EXPECT_TRUE(drive_->SeekTo(lba / (spt * heads), (lba / spt) % heads, lba % spt)) << lba;
        EXPECT_EQ(drive_->ReadBuffer(sector.data(), 512, 0), 512) << lba;
        return sector;
    }

private:
    DiskDrive* drive_;
};

TEST(FatImageTest, FileCopiedByTheHostToolsReadsBackThroughTheDrive) {
    // Missing tools fail the test under CI, where a skip could go unnoticed; elsewhere they only
    // skip it.
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) {
        if (UnderCi()) {
            FAIL() << "mkfs.fat and mcopy (dosfstools, mtools) are needed";
        }
        GTEST_SKIP() << "mkfs.fat or mcopy (dosfstools, mtools) not installed";
    }
    const std::string imagePath = test::TempPath("fat12.img");
    const std::string sourcePath = test::TempPath("fat12-source.bin");
    // With -C, mkfs.fat refuses a file that already exists, so one left by an earlier run has to
    // go first.
    std::remove(imagePath.c_str());
    // 5000 bytes fill nine sectors and 392 bytes of a tenth, so the data covers several sectors
    // and a partly used end.
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); ++i) {
        // i * 13 alone repeats every 256 bytes and would make all sectors alike. The added i >> 8
        // makes them differ: sector 0 starts with 0, sector 1 with 2, so sectors read in the wrong
        // order show up.
        content[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    }
    ASSERT_TRUE(test::WriteFile(sourcePath, content));
    ASSERT_EQ(std::system(("mkfs.fat -C '" + imagePath + "' 1440 >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("mcopy -i '" + imagePath + "' '" + sourcePath + "' ::DATA.BIN").c_str()),
              0);
    ImageFile image("fat12.img", test::ReadFile(imagePath));
    ASSERT_EQ(image.Bytes().size(), 1474560u);

    test::StorageMachine<DiskController> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    ASSERT_TRUE(machine.Slot(0)->Open(image.Name()));
    ASSERT_TRUE(machine.Run());
    DiskDrive* drive = machine.Drive(0);
    ASSERT_TRUE(drive->IsReady());
    EXPECT_EQ(drive->Cylinders(), 80u);
    EXPECT_EQ(drive->Heads(), 2u);
    EXPECT_EQ(drive->SectorsPerTrack(), 18u);
    EXPECT_EQ(drive->BytesPerSector(), 512u);

    SectorReader reader(drive);
    const std::vector<uint8_t> boot = reader.Read(0);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    // Sector (C1, H1, index 17) is logical sector 71, at byte 36,352 of the file.
    const std::vector<uint8_t> file = image.Bytes();
    // Seeks by literal position, without the reader's arithmetic, so that a mistake in its
    // conversion cannot hide a wrong sector layout.
    ASSERT_TRUE(drive->SeekTo(1, 1, 17));
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(drive->ReadBuffer(sector.data(), 512, 0), 512);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + 36352));

    // The BPB of the tool's boot sector, then the root folder and the cluster chain.
    ASSERT_EQ(Word(boot, 11), 512);
    const uint32_t perCluster = boot[13];
    const uint32_t reserved = Word(boot, 14);
    const uint32_t fats = boot[16];
    const uint32_t rootEntries = Word(boot, 17);
    const uint32_t perFat = Word(boot, 22);
    EXPECT_EQ(Word(boot, 24), 18);
    EXPECT_EQ(Word(boot, 26), 2);
    // The sectors of the first table are joined because a 12-bit entry can straddle two of them:
    // entry 341 starts at byte 341 * 3 / 2 = 511.
    std::vector<uint8_t> fat;
    for (uint32_t i = 0; i < perFat; ++i) {
        const std::vector<uint8_t> part = reader.Read(reserved + i);
        fat.insert(fat.end(), part.begin(), part.end());
    }
    const uint32_t rootStart = reserved + fats * perFat;
    // A folder entry takes 32 bytes, so 224 entries, for example, fill 14 sectors.
    const uint32_t rootSectors = rootEntries * 32 / 512;
    const uint32_t dataStart = rootStart + rootSectors;
    uint32_t cluster = 0;
    uint32_t size = 0;
    for (uint32_t s = 0; s < rootSectors && cluster == 0; ++s) {
        const std::vector<uint8_t> entries = reader.Read(rootStart + s);
        for (size_t e = 0; e < 512; e += 32) {
            // The stored name is padded with spaces to 8 + 3 characters and has no dot.
            if (std::memcmp(&entries[e], "DATA    BIN", 11) == 0) {
                cluster = Word(entries, e + 26);
                size = Word(entries, e + 28) | (Word(entries, e + 30) << 16);
            }
        }
    }
    ASSERT_NE(cluster, 0u);
    ASSERT_EQ(size, content.size());
    std::vector<uint8_t> readBack;
    // Data clusters are numbered from 2, and values from 0xFF8 up end the chain. The guard stops a
    // chain that loops; 2880 is the image's total sector count, so a sound chain stays below it.
    for (int guard = 0; cluster >= 2 && cluster < 0xFF8 && guard < 2880; ++guard) {
        for (uint32_t s = 0; s < perCluster; ++s) {
            // Cluster 2 is the first in the data area, hence the subtraction.
            const std::vector<uint8_t> part =
                reader.Read(dataStart + (cluster - 2) * perCluster + s);
            readBack.insert(readBack.end(), part.begin(), part.end());
        }
        // Two entries share three bytes. Cluster 2 reads bytes 3 and 4 and keeps the low 12 bits;
        // cluster 3 reads bytes 4 and 5 and keeps the high 12.
        const uint32_t at = cluster * 3 / 2;
        const uint16_t pair = Word(fat, at);
        cluster = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    ASSERT_GE(readBack.size(), content.size());
    // Whole clusters were read, so the unused tail of the last one is cut off before comparing.
    readBack.resize(content.size());
    EXPECT_EQ(readBack, content);
    std::remove(imagePath.c_str());
    std::remove(sourcePath.c_str());
}

// Both floppy controllers give a diskette formatted by the host tool the geometry its boot
// sector declares.
template <typename C>
void ExpectGeometryOfTheBootSector(int kilobytes, int variant) {
    const std::string path = test::TempPath("bpb.img");
    // Every call uses the same path, so the image of the previous size is removed before the next
    // is made.
    std::remove(path.c_str());
    const std::string command =
        "mformat -C -f " + std::to_string(kilobytes) + " -i '" + path + "' :: >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << kilobytes;
    ImageFile image("bpb.img", test::ReadFile(path));
    const std::vector<uint8_t> boot = image.Bytes();
    ASSERT_EQ(boot.size(), static_cast<size_t>(kilobytes) * 1024);
    const uint32_t perTrack = Word(boot, 24);
    const uint32_t heads = Word(boot, 26);
    // Total sectors over sectors per cylinder: for 1440 KB, 2880 / (18 * 2) = 80.
    const uint32_t cylinders = Word(boot, 19) / (perTrack * heads);

    test::StorageMachine<C> machine;
    ASSERT_TRUE(machine.CreateSubsystems());
    // Only this controller type has its variant set; for the other, the number appears just in the
    // failure messages.
    if constexpr (std::is_same_v<C, FdcWd179x>) {
        ASSERT_TRUE(machine.controller->SetVariant(variant));
    }
    ASSERT_TRUE(machine.Slot(0)->Open(image.Name()));
    ASSERT_TRUE(machine.Run());
    const DiskDrive* drive = machine.Drive(0);
    const std::string what = std::to_string(kilobytes) + " KB variant " + std::to_string(variant);
    ASSERT_TRUE(drive->IsReady()) << what;
    EXPECT_EQ(drive->BytesPerSector(), Word(boot, 11)) << what;
    EXPECT_EQ(drive->SectorsPerTrack(), perTrack) << what;
    EXPECT_EQ(drive->Heads(), heads) << what;
    EXPECT_EQ(drive->Cylinders(), cylinders) << what;
}

TEST(FatImageTest, ControllersAgreeWithTheBootSectorsOfStandardDiskettes) {
    if (!HaveTool("mformat")) {
        if (UnderCi()) {
            FAIL() << "mformat (mtools) is needed";
        }
        GTEST_SKIP() << "mformat (mtools) not installed";
    }
    // A failed ASSERT in the helper returns from the helper alone, so the remaining sizes and
    // variants still run.
    for (int kilobytes : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
        ExpectGeometryOfTheBootSector<FdcNec765>(kilobytes, 0);
        for (int variant : {0, 1, 2}) {
            ExpectGeometryOfTheBootSector<FdcWd179x>(kilobytes, variant);
        }
    }
}

}  // namespace
}  // namespace emu
