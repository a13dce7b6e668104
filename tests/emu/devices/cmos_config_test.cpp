// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/text_console.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/event_bus.h"
#include "emu/core/fake_cpu.h"
#include "emu/core/memory_map.h"
#include "emu/devices/chipset_test_support.h"
#include "emu/devices/rtc_cmos.h"
#include "emu/storage/disk_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"
#include "support/scratch_folder.h"

namespace emu {
namespace {

// The tests put floppy and hard-disk drives on the fixture's controllers, start an RtcCmos over
// them and compare the configuration cells it fills with expected bytes. AddFloppy and AddDisk
// back each drive with a scratch file, then PowerOn attaches the images again, allocates memory
// and calls Start, which wires the clock and runs Init. Drives must therefore be added before
// PowerOn, and the cells it returns belong to the clock held in rtc. The layout 7 test calls Start
// itself, because it needs an optical controller and several clocks.
constexpr uint64_t k144 = 1474560;

// A sparse image file of size bytes in a scratch folder of its own, removed with the object.
class TempImage {
public:
    // ftruncate gives the file its length without writing data, so it reads as zeros. A failure is
    // recorded but does not stop the test.
    TempImage(const std::string& tag, uint64_t size)
        : path((folder.Path() / ("cmos_test_" + tag)).string()) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_EQ(ftruncate(fileno(file), static_cast<off_t>(size)), 0);
            std::fclose(file);
        }
    }
    // The destructor body runs before the members are destroyed, so the file is gone by the time
    // folder ends.
    ~TempImage() { std::remove(path.c_str()); }

    // Made before path, which names a file in it.
    const test_support::ScratchFolder folder{"qde-cmos"};
    std::string path;
};

// A hard-disk controller that accepts every image with the geometry it is given.
class GeometryController : public DiskController {
public:
    // Answers from the list alone and never looks at the image. An index outside the list returns
    // false and leaves the outputs untouched, so a drive's entry has to be pushed before the
    // controller asks for it.
    bool GetGeometry(int driveIndex, bool, uint64_t* cylinders, uint64_t* heads,
                     uint64_t* sectorsPerTrack, uint64_t* bytesPerSector) override {
        if (driveIndex < 0 || driveIndex >= static_cast<int>(geometry.size())) {
            return false;
        }
        *cylinders = geometry[static_cast<size_t>(driveIndex)][0];
        *heads = geometry[static_cast<size_t>(driveIndex)][1];
        *sectorsPerTrack = geometry[static_cast<size_t>(driveIndex)][2];
        *bytesPerSector = 512;
        return true;
    }
    // One entry per drive number, as cylinders, heads and sectors per track. Each needs all three
    // values, since GetGeometry indexes them unchecked.
    std::vector<std::vector<uint64_t>> geometry;
};

class CpuMachine : public test::FakeMachine {
public:
    CpuInterface* GetMainCpu() override { return cpu; }
    CpuInterface* cpu = nullptr;
};

class CmosConfigTest : public ::testing::Test {
protected:
    CmosConfigTest() { machine.cpu = &cpu; }

    // A floppy drive with an image of size bytes (0: no image) on the floppy controller.
    void AddFloppy(uint64_t size) { AddDrive(floppy, size); }
    // The geometry goes in first so that it exists when the drive is added. The file gets the
    // matching size: 615 x 4 x 17 x 512 is 21411840 bytes.
    void AddDisk(uint64_t cylinders, uint64_t heads, uint64_t sectors) {
        disks.geometry.push_back({cylinders, heads, sectors});
        AddDrive(disks, cylinders * heads * sectors * 512);
    }

    // Powers a clock on with the controllers and a memory map of megabytes; its cells.
    // A drive examines its image again: the controller knows it only once it is listed.
    void AttachAll() {
        // Position i in floppyImages is the drive number and its value the index into images;
        // diskImages works the same way.
        for (size_t i = 0; i < floppyImages.size(); ++i) {
            floppy.GetDrive(static_cast<int>(i))->AttachImage(images[floppyImages[i]].get());
        }
        for (size_t i = 0; i < diskImages.size(); ++i) {
            disks.GetDrive(static_cast<int>(i))->AttachImage(images[diskImages[i]].get());
        }
    }

    // Sets clock up over the fixture's controllers (the floppy one unless withFloppy is false,
    // optical when given) with a layout and a boot device and starts it: Init's answer.
    bool Start(RtcCmos& clock, int32_t layout, int32_t boot, bool withFloppy = true,
               DiskController* optical = nullptr) {
        // A fixed, default time keeps the cells independent of when the test runs.
        clock.SetHostClock([] { return HostTime{}; });
        EXPECT_TRUE(clock.SetCmosLayout(layout));
        EXPECT_TRUE(
            clock.SetDiskControllers(withFloppy ? &floppy : nullptr, &disks, optical, nullptr));
        clock.BootDevice = boot;
        clock.AttachSubsystems(&machine, &bus, &memory, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
        int32_t rate = 0;
        return clock.Init(&rate);
    }

    // Each call replaces rtc, so cells returned by an earlier call must not be read afterwards.
    // The shift turns megabytes into bytes: 16 gives 1000000h.
    const uint8_t* PowerOn(uint32_t megabytes = 1, int32_t boot = 0, bool withFloppy = true) {
        AttachAll();
        EXPECT_TRUE(memory.Allocate(megabytes << 20, 0, 0));
        rtc = std::make_unique<RtcCmos>();
        EXPECT_TRUE(Start(*rtc, 0, boot, withFloppy));
        return rtc->cmos;
    }

    // Each cell holds its value.
    static void ExpectCells(const uint8_t* cmos,
                            std::initializer_list<std::pair<int, uint8_t>> cells) {
        // As int, a mismatch prints as a number rather than as a character.
        for (const auto& [cell, value] : cells) {
            EXPECT_EQ(int{cmos[cell]}, int{value}) << "cell " << std::hex << cell;
        }
    }

    // Adds cells 10h to 2Dh inclusive; 2Eh and 2Fh stay out because they hold the result. Thirty
    // cells of at most 255 make 7650, so 16 bits suffice.
    static uint16_t Sum(const uint8_t* cmos) {
        uint32_t sum = 0;
        for (int i = 0x10; i <= 0x2D; ++i) {
            sum += cmos[i];
        }
        return static_cast<uint16_t>(sum);
    }

    // With size 0 the image stays unopened, yet the drive is still added, which gives an empty
    // drive.
    void AddDrive(DiskController& controller, uint64_t size) {
        auto image = std::make_unique<DiskImage>(nullptr);
        if (size != 0) {
            files.push_back(std::make_unique<TempImage>(std::to_string(files.size()), size));
            EXPECT_TRUE(image->Open(common::PathString(files.back()->path.c_str())));
        }
        // The controller gets a plain pointer while the fixture keeps the image. The index
        // recorded next is taken before the push, so it names this image.
        ASSERT_TRUE(controller.AddDrive(image.get(), nullptr, nullptr));
        (&controller == &floppy ? floppyImages : diskImages).push_back(images.size());
        images.push_back(std::move(image));
    }

    // Members are destroyed in reverse order: the clock goes before its services and controllers,
    // those before the images, and the images before their files.
    std::vector<std::unique_ptr<TempImage>> files;
    std::vector<std::unique_ptr<DiskImage>> images;
    std::vector<size_t> floppyImages;
    std::vector<size_t> diskImages;
    DiskController floppy;
    GeometryController disks;
    test::FakeCpuBase cpu;
    CpuMachine machine;
    EventBus bus;
    MemoryMap memory;
    std::unique_ptr<RtcCmos> rtc;
};

TEST_F(CmosConfigTest, TwoHighDensityFloppiesAndNoDisk) {
    AddFloppy(k144);
    AddFloppy(k144);
    const uint8_t* cmos = PowerOn();
    // Cell 10h has type 4 in each nibble, one per drive. Cells 15h and 16h hold 0280h, which is
    // 640, low byte first.
    ExpectCells(cmos, {{0x10, 0x44},
                       {0x12, 0x00},
                       {0x14, 0x67},
                       {0x15, 0x80},
                       {0x16, 0x02},
                       {0x19, 0x2F},
                       {0x1A, 0x2F},
                       {0x2D, 0x20},
                       {0x32, 0x20}});
    const uint16_t sum = Sum(cmos);
    EXPECT_EQ(cmos[0x2E], sum >> 8);
    EXPECT_EQ(cmos[0x2F], sum & 0xFF);
    // The terms add up to 1ABh, so 2Eh holds 01h and 2Fh ABh, high byte first. The remaining
    // summed cells must add nothing.
    EXPECT_EQ(cmos[0x2E] << 8 | cmos[0x2F], 0x44 + 0x67 + 0x80 + 0x02 + 0x2F + 0x2F + 0x20);
}

TEST_F(CmosConfigTest, FloppyTypesBySize) {
    struct Case {
        uint64_t size;
        int32_t type;
    };
    const Case cases[] = {{368640, 1}, {184320, 1},  {1228800, 2}, {737280, 3},
                          {k144, 4},   {2949120, 5}, {163840, 0},  {0, 0}};
    // The base controller accepts only the 1.44 MB raw image; the others need a geometry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        GeometryController any;
        // Every size gets this same geometry, so the expected type can only come from the image
        // size.
        any.geometry.push_back({80, 2, 9});
        auto image = std::make_unique<DiskImage>(nullptr);
        std::unique_ptr<TempImage> file;
        if (c.size != 0) {
            file = std::make_unique<TempImage>("f" + std::to_string(c.size), c.size);
            ASSERT_TRUE(image->Open(common::PathString(file->path.c_str())));
        }
        ASSERT_TRUE(any.AddDrive(image.get(), nullptr, nullptr));
        any.GetDrive(0)->AttachImage(image.get());
        RtcCmos clock;
        ASSERT_TRUE(clock.SetDiskControllers(&any, nullptr, nullptr, nullptr));
        EXPECT_EQ(clock.GetFloppyType(0), c.type);
        // No second drive was added, which counts as type 0.
        EXPECT_EQ(clock.GetFloppyType(1), 0);
    }
}

TEST_F(CmosConfigTest, NoFloppyController) {
    const uint8_t* cmos = PowerOn(1, 0, false);
    // Cell 14h is 26h here, 27h with one floppy drive and 67h with two.
    ExpectCells(cmos, {{0x10, 0x00}, {0x14, 0x26}, {0x2D, 0x00}});
}

TEST_F(CmosConfigTest, HardDiskGeometryCells) {
    AddFloppy(0);
    AddDisk(615, 4, 17);
    const uint8_t* cmos = PowerOn();
    // 615 is 267h, split into 67h in 1Bh and 02h in 1Ch; 17 sectors are 11h in 23h. The high
    // nibble of 12h stands for the first disk. The floppy drive is counted although it is empty.
    ExpectCells(cmos, {{0x14, 0x27},  // one floppy drive entry
                       {0x12, 0xF0},
                       {0x19, 0x2F},
                       {0x1B, 0x67},
                       {0x1C, 0x02},
                       {0x1D, 0x04},
                       {0x20, 0x00},
                       {0x23, 0x11},
                       {0x2D, 0x00}});  // boots from C
    const uint16_t sum = Sum(cmos);
    EXPECT_EQ(cmos[0x2E] << 8 | cmos[0x2F], sum);

    AddDisk(100, 8, 17);
    cmos = PowerOn();
    // The second disk's cells lie nine above the first's: 1Bh becomes 24h and 23h becomes 2Ch.
    // Cell 29h is 08h for eight heads, where 20h was 0 for four.
    ExpectCells(cmos, {{0x12, 0xFF}, {0x24, 100}, {0x26, 8}, {0x29, 0x08}, {0x2C, 17}});
}

TEST_F(CmosConfigTest, BootDeviceRule) {
    AddFloppy(k144);
    AddDisk(615, 4, 17);
    EXPECT_EQ(PowerOn(1, RtcCmos::kBootHardDisk)[0x2D] & 0x20, 0x00);
    EXPECT_EQ(PowerOn(1, RtcCmos::kBootAuto)[0x2D] & 0x20, 0x20);
    EXPECT_EQ(PowerOn(1, RtcCmos::kBootFloppy)[0x2D] & 0x20, 0x20);
    // With its image closed the floppy can no longer be chosen, so bit 20h clears even though the
    // floppy was asked for.
    images[floppyImages[0]]->Close();
    EXPECT_EQ(PowerOn(1, RtcCmos::kBootFloppy)[0x2D] & 0x20, 0x00);
}

TEST_F(CmosConfigTest, ExtendedMemory) {
    struct Case {
        uint32_t megabytes;
        uint16_t kilobytes;
    };
    // The cells count kilobytes above the first megabyte: 16 MB gives 15 x 1024 = 3C00h. For 65 MB
    // the count would be 10000h, one too many for 16 bits, so it stops at FFFFh.
    for (const Case& c : {Case{1, 0}, Case{16, 0x3C00}, Case{65, 0xFFFF}}) {
        const uint8_t* cmos = PowerOn(c.megabytes);
        EXPECT_EQ(cmos[0x17] | cmos[0x18] << 8, c.kilobytes) << c.megabytes;
        EXPECT_EQ(cmos[0x30] | cmos[0x31] << 8, c.kilobytes) << c.megabytes;
    }
}

// Layout 7 boots from the first ready candidate and looks into an optical boot image.
TEST_F(CmosConfigTest, Layout7BootOrderAndOpticalCheck) {
    AddFloppy(k144);
    AddDisk(615, 4, 17);
    TempImage iso("iso", 0x10000 + 0x800);
    {
        std::FILE* file = std::fopen(iso.path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        // 8028h is byte 40 of the 2048-byte sector 16, where ISO 9660 keeps the volume identifier.
        // Opening with "r+b" preserves the file's length.
        std::fseek(file, 0x8028, SEEK_SET);
        std::fputs("REACTOS ", file);
        std::fclose(file);
    }
    GeometryController optical;
    optical.geometry.push_back({1, 1, 1});
    DiskImage disc(nullptr);
    ASSERT_TRUE(disc.Open(common::PathString(iso.path.c_str())));
    ASSERT_TRUE(optical.AddDrive(&disc, nullptr, nullptr));
    optical.GetDrive(0)->AttachImage(&disc);
    common::TextConsole console;
    machine.console = &console;
    AttachAll();
    EXPECT_TRUE(memory.Allocate(1 << 20, 0, 0));

    struct Case {
        int32_t boot;
        uint8_t code;
    };
    // Automatic and floppy boot both give 01h because the floppy is ready; the hard disk gives
    // 02h. The optical drive is present throughout but not chosen.
    for (const Case& c : {Case{RtcCmos::kBootAuto, 0x01}, Case{RtcCmos::kBootHardDisk, 0x02},
                          Case{RtcCmos::kBootFloppy, 0x01}}) {
        RtcCmos clock;
        ASSERT_TRUE(Start(clock, 7, c.boot, true, &optical)) << c.boot;
        EXPECT_EQ(clock.cmos[0x3D], c.code);
        EXPECT_EQ(clock.cmos[0x3E], c.code);
        EXPECT_EQ(clock.cmos[0x3A], 0x05);
        EXPECT_FALSE(clock.bootFromCd);
        clock.Done();
    }
    // The optical drive first: the image names a system that cannot boot here.
    RtcCmos clock;
    EXPECT_FALSE(Start(clock, 7, RtcCmos::kBootOptical, true, &optical));
    EXPECT_TRUE(clock.bootFromCd);
    EXPECT_TRUE(disc.read);
    // The loop's clocks shared this console, so a count of one also shows that they left no line
    // pending.
    ASSERT_EQ(console.pendingLines.Count(), 1);
    EXPECT_STREQ(console.pendingLines.EntryAt(0)->name->CStr(),
                 "[ERROR] ReactOS is not compatible with PIO disk access! Wait until DMA/UltraDMA "
                 "modes will be supported.");
    // Its menu offers the optical drive.
    EmuObjectNode menu;
    clock.BuildMenu(&menu, RtcCmos::kMenuDrives);
    EXPECT_EQ(menu.Child(0)->ChildCount(), 5);
}

TEST_F(CmosConfigTest, OtherLayoutNumbersGiveTheAtMap) {
    AddFloppy(k144);
    const uint8_t* first = PowerOn();
    // The cells are copied because the loop replaces rtc, which owns them.
    const std::vector<uint8_t> at(first, first + RtcCmos::kCellCount);
    for (int32_t layout : {1, 3, -1}) {
        rtc = std::make_unique<RtcCmos>();
        // PowerOn has already attached the images and allocated the memory, so Start is enough
        // here.
        ASSERT_TRUE(Start(*rtc, layout, RtcCmos::kBootAuto)) << layout;
        EXPECT_EQ(std::vector<uint8_t>(rtc->cmos, rtc->cmos + RtcCmos::kCellCount), at) << layout;
    }
}

}  // namespace
}  // namespace emu
