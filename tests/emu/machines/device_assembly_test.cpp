// SPDX-License-Identifier: GPL-2.0-or-later
// The device tree every model builds: its order (part of the saved-state layout), the devices
// that differ by kind, their options, and their declared ports and IRQ lines, none claimed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_drive.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/storage/fdc_wd179x.h"
#include "emu/video/cga_card.h"
#include "emu/video/video_selector.h"
#include "machine_test_support.h"

namespace emu {
namespace {

using Names = std::vector<std::string>;
using MediaClass = DriveManagerInterface::MediaClass;

// Each model's tree built from its template's clone.
std::vector<std::unique_ptr<PcXtMachine>> BuildAll(common::TextConsole& console,
                                                   SoundOutput& silence) {
    // The machines are handed the addresses of the console and the sound output, so both must
    // outlive the returned vector. The tests declare them before the loop over the machines, and
    // the vector goes away when that loop ends.
    std::vector<std::unique_ptr<PcXtMachine>> out;
    for (auto& prototype : CreateXtModelTemplates()) {
        // Clone answers a pointer to a base type, and the cast down is unchecked: each template
        // has to be a PcXtMachine. The new object belongs to the unique_ptr from here on.
        std::unique_ptr<PcXtMachine> machine(static_cast<PcXtMachine*>(prototype->Clone()));
        machine->SetSoundOutput(&silence);
        machine->SetLogConsole(&console);
        // EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one. A model whose build fails is reported by its id and still goes into the
        // vector.
        EXPECT_TRUE(machine->CreateSubsystems()) << machine->GetModelId();
        out.push_back(std::move(machine));
    }
    return out;
}

// The expected children in tree order, without the BIOS device that follows them. Nine names are
// common to every kind; kKindPoisk1 adds one (10), kKindPoisk2 adds three (12) and the other kinds
// add two (11). As the order is part of the saved-state layout, a device moved here means states
// laid out differently.
Names TreeOf(int32_t kind) {
    Names names = {"CPU 8086/88", "_VIDSEL",    "PIT I8253",       "PIC I8259", "PPI I8255",
                   "DMA I8237",   "UART I8250", "MS Serial Mouse", "KBC i8048"};
    names.push_back(kind == kKindPoisk1 ? "FDC WD179X" : "FDC NEC765");
    if (kind != kKindPoisk1) {
        names.push_back("HDC EMU");
    }
    if (kind == kKindPoisk2) {
        names.push_back("RTC/CMOS");
    }
    return names;
}

TEST(DeviceAssemblyTest, TreeOrderByKind) {
    common::TextConsole console;
    SoundOutput silence;
    for (auto& machine : BuildAll(console, silence)) {
        Names want = TreeOf(machine->kind);
        Names got = test::ChildNames(*machine);
        // The BIOS device closes the tree.
        ASSERT_GE(got.size(), want.size());
        // Cuts off what follows the expected names, so that the comparison covers the leading
        // ones. The size check above has to come first: resize on a shorter list would pad it with
        // empty strings.
        got.resize(want.size());
        EXPECT_EQ(got, want) << machine->GetModelId();
        // The card is a child of the selector, not of the machine, so the list of the machine's
        // own children doesn't show it.
        EXPECT_EQ(test::ChildNames(*machine->videoSelector), Names{"CGA Video"});
        // Comparing two truth values checks both directions at once: the pointer is null on
        // kKindPoisk1 and set on every other kind.
        EXPECT_EQ(machine->fdc == nullptr, machine->kind == kKindPoisk1);
        EXPECT_EQ(machine->fdcWd != nullptr, machine->kind == kKindPoisk1);
        EXPECT_EQ(machine->hdc == nullptr, machine->kind == kKindPoisk1);
        EXPECT_EQ(machine->rtc != nullptr, machine->kind == kKindPoisk2);
        // The sub-model defaults are applied by the build.
        EXPECT_STRNE(machine->GetName(), "") << machine->GetModelId();
    }
}

TEST(DeviceAssemblyTest, DeviceOptionsByKind) {
    common::TextConsole console;
    SoundOutput silence;
    for (auto& machine : BuildAll(console, silence)) {
        const int32_t kind = machine->kind;
        SCOPED_TRACE(machine->GetModelId());
        EXPECT_EQ(machine->cpu->modelIndex, machine->cpuModel);
        EXPECT_EQ(machine->cpu->GetFrequency(), kind == kKindPoisk1 ? 5000000 : 4770000);
        EXPECT_EQ(machine->cga->TandyAvailable, kind == kKindQorXt);
        EXPECT_TRUE(machine->cga->CompositeAvailable);
        EXPECT_EQ(machine->cga->HalftoneColors, kind == kKindEs184x);
        EXPECT_EQ(machine->keyboard->rusLatItems, kind == kKindEs184x ? 1 : 0);
        EXPECT_TRUE(machine->pit->GetChannel(2)->speakerChannel);
        EXPECT_EQ(machine->videoSelector->menuKind, kMenuVideo);
        EXPECT_EQ(machine->videoSelector->RenderMode, 1);
        EXPECT_EQ(machine->videoSelector->SelectedIndex, 0);
        // The branch keeps to the controllers the kind has: fdc and hdc are null on kKindPoisk1,
        // fdcWd on the rest.
        if (kind == kKindPoisk1) {
            EXPECT_EQ(machine->fdcWd->DriveCount(), 2);
        } else {
            EXPECT_EQ(machine->fdc->DriveCount(), 2);
            EXPECT_EQ(machine->hdc->DriveCount(), 2);
        }
    }
}

std::vector<std::string> FileTypes(const DiskImage& image) {
    std::vector<std::string> out;
    common::NarrowString extension;
    common::NarrowString description;
    // The image is asked for index 0, 1, 2 and so on until it answers false, which ends the list.
    // Each entry becomes "extension:description", such as "ima:Raw Disk Images".
    for (int i = 0; image.GetFileType(i, extension, description); ++i) {
        out.push_back(std::string(extension.CStr()) + ":" + description.CStr());
    }
    return out;
}

TEST(DeviceAssemblyTest, DriveSlotsAndTheirFileTypes) {
    test::BuiltModel<QorXtMachine> qor;
    ASSERT_TRUE(qor.built);
    DriveManager& drives = *qor.machine.drives;
    const std::vector<std::string> floppy = {"img:Raw Disk Images", "ima:Raw Disk Images",
                                             "dsk:Raw Disk Images"};
    for (int32_t i = 0; i < 2; ++i) {
        DiskImage* image = drives.GetImage(MediaClass::kFloppy, i);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(FileTypes(*image), floppy);
        EXPECT_EQ(FileTypes(*drives.GetImage(MediaClass::kHardDisk, i)),
                  std::vector<std::string>{"img:Raw Disk Images"});
    }
    // Slots count from 0, so index 2 is the first one past the two drives, and it answers null.
    EXPECT_EQ(drives.GetImage(MediaClass::kFloppy, 2), nullptr);
    EXPECT_EQ(drives.GetImage(MediaClass::kHardDisk, 2), nullptr);
    test::BuiltModel<Poisk1Machine> poisk;
    EXPECT_EQ(poisk.machine.drives->GetImage(MediaClass::kHardDisk, 0), nullptr);
}

// Port ranges and IRQ lines of the whole tree: where they are and that nothing is claimed twice.
TEST(DeviceAssemblyTest, NoTwoDevicesClaimOnePortOrIrq) {
    common::TextConsole console;
    SoundOutput silence;
    for (auto& machine : BuildAll(console, silence)) {
        SCOPED_TRACE(machine->GetModelId());
        std::vector<test::Resource> resources;
        test::CollectResources(*machine, resources);
        std::map<uint64_t, std::string> portOwner;
        std::map<uint64_t, std::string> irqOwner;
        for (const test::Resource& r : resources) {
            const std::string owner = r.device + "." + r.param;
            if (r.type == Param::kPorts) {
                // The end is exclusive: a range at 3F8h with size 8 claims 3F8h to 3FFh.
                for (uint64_t port = r.value; port < r.value + r.size; ++port) {
                    // emplace leaves an existing entry alone and answers false with an iterator to
                    // it, so on a clash the message names both the second claimant and the first.
                    auto [it, fresh] = portOwner.emplace(port, owner);
                    EXPECT_TRUE(fresh) << std::hex << port << " " << owner << " and " << it->second;
                }
            } else if (r.type == Param::kIrq) {
                // An IRQ resource stands for the single line in its value, so its size plays no
                // part.
                auto [it, fresh] = irqOwner.emplace(r.value, owner);
                EXPECT_TRUE(fresh) << r.value << " " << owner << " and " << it->second;
            }
        }
        std::set<uint64_t> irqs;
        for (const auto& [line, owner] : irqOwner) {
            irqs.insert(line);
        }
        std::set<uint64_t> wantIrqs = {0, 1, 3, 4};
        if (machine->kind != kKindPoisk1) {
            wantIrqs.insert(6);
        }
        if (machine->kind == kKindPoisk2) {
            wantIrqs.insert(2);
        }
        EXPECT_EQ(irqs, wantIrqs);
        // Spot checks of the port map: every chip where the IBM layout puts it.
        for (const uint64_t port : {0x00, 0x0F, 0x20, 0x21, 0x40, 0x43, 0x60, 0x63, 0x80, 0x8F,
                                    0x2F8, 0x2FF, 0x3D0, 0x3DF, 0x3F8, 0x3FF}) {
            EXPECT_TRUE(portOwner.count(port)) << std::hex << port;
        }
        // These ports go with the devices that differ by kind, and each must be claimed on the
        // kinds named and unclaimed on the others. 3F5h is the NEC765's data register and 70h the
        // index port of the RTC/CMOS.
        EXPECT_EQ(portOwner.count(0x3F5) != 0, machine->kind != kKindPoisk1);
        EXPECT_EQ(portOwner.count(0xC0) != 0, machine->kind == kKindPoisk1);
        EXPECT_EQ(portOwner.count(0x70) != 0, machine->kind == kKindPoisk2);
        // The hard-disk controller has no guest ports.
        EXPECT_EQ(portOwner.count(0x1F0), 0u);
    }
}

}  // namespace
}  // namespace emu
