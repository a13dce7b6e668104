// SPDX-License-Identifier: GPL-2.0-or-later
// The device tree of a PC/XT machine. The order of the steps is the order of the tree, which the
// machine starts, saves and loads in that order: it is part of the saved-state layout.
#include "common/strings.h"
#include "emu/core/machine.h"
#include "emu/cpu/x86_cpu_8086.h"
#include "emu/devices/dma_controller.h"
#include "emu/devices/pic8259.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/ppi8255.h"
#include "emu/devices/rtc_cmos.h"
#include "emu/devices/serial_mouse.h"
#include "emu/devices/uart8250.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/storage/ata_controller.h"
#include "emu/storage/disk_image.h"
#include "emu/storage/drive_manager.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/storage/fdc_wd179x.h"
#include "emu/video/cga_card.h"
#include "emu/video/video_selector.h"

namespace emu {

namespace {

using MediaClass = DriveManagerInterface::MediaClass;

// The 8253's input clock: the 14.31818 MHz crystal divided by 12, on every model whatever its
// processor runs at. The BIOS's 1573040 ticks a day are counted at 1193182 / 65536 Hz.
constexpr uint32_t kPitInputClockHz = 1193182;
constexpr int32_t kPitDataPort = 0x40;
constexpr int32_t kPitModePort = 0x43;
constexpr int32_t kTimerIrq = 0;
constexpr int32_t kSpeakerChannel = 2;
constexpr int32_t kPicPort = 0x20;
constexpr int32_t kPpiPort = 0x60;
constexpr int32_t kDmaConfiguration = 0;
// Timer channel 1's output requests DMA channel 0, which runs the memory refresh.
constexpr int32_t kRefreshTimerChannel = 1;
constexpr int32_t kRefreshDmaChannel = 0;
constexpr int32_t kUartPort = 0x2F8;
constexpr int32_t kUartIrq = 3;
constexpr int32_t kMousePort = 0x3F8;
constexpr int32_t kMouseIrq = 4;
constexpr int32_t kKeyboardIrq = 1;
constexpr int32_t kFdcIrq = 6;
constexpr int32_t kFdcControlPort = 0x3F2;
constexpr int32_t kFdcStatusPort = 0x3F4;
constexpr int32_t kFdcDataPort = 0x3F5;
constexpr int32_t kWdVariant = 2;
constexpr int32_t kWdPort = 0xC0;
constexpr int32_t kRtcPort = 0x70;
constexpr int32_t kRtcIrq = 2;
constexpr int32_t kCgaPort = 0x3D0;
// B8000h-BFFFFh: page position and size in KB.
constexpr int32_t kCgaWindowKb = 0x2E0;
// In KB units 2E0h is 736, and 736 * 1024 = B8000h; 20h more KB end at BFFFFh.
constexpr int32_t kCgaWindowSizeKb = 0x20;
constexpr int32_t kDrivesPerController = 2;

const char kRawImages[] = "Raw Disk Images";
const char* const kHardDiskNames[kDrivesPerController] = {"hdd0", "hdd1"};

}  // namespace

// On success the tree owns the device. After false the pointer is dead, so callers fill a slot
// only after true and no slot ever points to a deleted device.
bool PcXtMachine::AddOrDelete(Device* device, const char* displayName) {
    if (!AddDevice(device, displayName, nullptr)) {
        delete device;
        return false;
    }
    return true;
}

// Builds the tree step by step and stops at the first failure. Later steps lean on earlier ones:
// the clock takes the disk controllers, and the BIOS takes the processor, the CGA card and the
// drives of both controllers.
bool PcXtMachine::CreateSubsystems() {
    // The slots are cleared before anything can fail, so a step that was not reached leaves null.
    // The pit test below depends on this, since a stale pointer would pass for a new timer.
    cpu = nullptr;
    videoSelector = nullptr;
    cga = nullptr;
    keyboard = nullptr;
    pit = nullptr;
    pic = nullptr;
    ppi = nullptr;
    dma = nullptr;
    serialMouse = nullptr;
    uart = nullptr;
    fdc = nullptr;
    fdcWd = nullptr;
    hdc = nullptr;
    rtc = nullptr;
    bios = nullptr;
    if (!Machine::CreateSubsystems() || !AddCpu() || !AddVideo()) {
        return false;
    }
    AddTimer();
    // AddTimer returns nothing; a pit that is still null is how its failure shows.
    if (pit == nullptr || !AddChipset() || !AddFloppyController() || !AddHardDiskController() ||
        !AddClock() || !AddBios()) {
        return false;
    }
    ApplyModelDefaults();
    return true;
}

// The slot is filled before the model is set, so if SetModel refuses, cpu still points to a device
// that the tree owns.
bool PcXtMachine::AddCpu() {
    auto* device = new X86Cpu8086;
    if (!AddOrDelete(device, "CPU 8086/88")) {
        return false;
    }
    cpu = device;
    if (!cpu->SetModel(cpuModel)) {
        return false;
    }
    // The clock becomes the processor's custom frequency.
    cpu->SetFrequency(cpuClockHz);
    return true;
}

// The selector goes into the machine's tree and the card under the selector. Index 0, selected
// here, is that card, the first child added.
bool PcXtMachine::AddVideo() {
    auto* selector = new VideoSelector;
    selector->RenderMode = 1;
    selector->AspectIndex = 0;
    selector->SelectedIndex = 0;
    if (!AddOrDelete(selector, nullptr)) {
        return false;
    }
    videoSelector = selector;
    auto* card = new CgaCard;
    // The card belongs to the selector and not directly to the machine, so AddOrDelete does not
    // fit and a refused card is deleted here.
    if (!videoSelector->AddChild(card, nullptr, nullptr)) {
        delete card;
        return false;
    }
    cga = card;
    videoSelector->SetChoiceName(0, common::NarrowString("CGA (4/16 colors)"));
    // The second extension switch is on for the own model only; the other kinds pass false.
    if (!cga->SetPageWindow(0, kCgaWindowKb, kCgaWindowSizeKb, true, true) ||
        !cga->ConnectPorts(kCgaPort) || !cga->EnableExtensions(true, kind == kKindQorXt)) {
        return false;
    }
    cga->HalftoneColors = kind == kKindEs184x;
    return true;
}

// Must run before AddChipset, which wires timer channel 1 to the DMA controller. If the device
// cannot be added, pit stays null and the caller stops.
void PcXtMachine::AddTimer() {
    if (!AddNew(pit)) {
        return;
    }
    pit->SetInputClock(kPitInputClockHz);
    PitChannel* speaker = pit->GetChannel(kSpeakerChannel);
    speaker->speakerChannel = true;
    speaker->waveformReuse = true;
    pit->GetChannel(0)->ConnectIrq(kTimerIrq);
    // Each channel gets its own data port counted from 40h: channel 2, the speaker's, answers at
    // 40h + 2 = 42h, next to the mode port 43h.
    for (int32_t i = 0; i < PitChip::kChannels; ++i) {
        pit->GetChannel(i)->ConnectDataPort(kPitDataPort + i);
    }
    pit->ConnectModePort(kPitModePort);
}

bool PcXtMachine::AddChipset() {
    if (!AddNew(pic)) {
        return false;
    }
    if (!pic->ConnectPorts(kPicPort)) {
        return false;
    }

    if (!AddNew(ppi)) {
        return false;
    }
    // The machine itself is the context, which lets the static callbacks find their object.
    // ReadSystemPort is overloaded, and the parameter's type picks the static version.
    ppi->ConnectPorts(this, &PcXtMachine::ReadSystemPort, &PcXtMachine::WriteSystemPortChecked,
                      kPpiPort, true, true, true);

    if (!AddNew(dma)) {
        return false;
    }
    if (!dma->ConnectPorts(kDmaConfiguration)) {
        return false;
    }
    // The refresh link runs both ways: edges of timer channel 1 reach DMA channel 0, and the DMA
    // controller gets a callback to that same timer channel. Both devices must exist by now.
    if (pit != nullptr) {
        PitChannel* refresh = pit->GetChannel(kRefreshTimerChannel);
        refresh->SetRisingEdgeListener(&DmaChannel::OnRequestEdges,
                                       dma->GetChannel(kRefreshDmaChannel));
        dma->SetRequestUpdater(&PitChannel::UpdateChannel, refresh);
    }

    // The serial port takes 2F8h with IRQ 3 and the mouse 3F8h with IRQ 4, the usual PC pairs for
    // the second and first serial ports, so the two do not collide.
    if (!AddNew(uart)) {
        return false;
    }
    if (!uart->ConnectIrq(kUartIrq) || !uart->ConnectPorts(kUartPort)) {
        return false;
    }

    if (!AddNew(serialMouse)) {
        return false;
    }
    if (!serialMouse->ConnectIrq(kMouseIrq) || !serialMouse->ConnectPorts(kMousePort)) {
        return false;
    }

    if (!AddNew(keyboard)) {
        return false;
    }
    return keyboard->ConnectIrq(kKeyboardIrq, true, true) && keyboard->EnableNumpadMouse(true);
}

// Creates one of two controllers: the Poisk-1 gets fdcWd and leaves fdc null, the others the
// reverse. Code that uses fdc must therefore exclude the Poisk-1, as AddBios does.
bool PcXtMachine::AddFloppyController() {
    DiskController* controller = nullptr;
    if (kind == kKindPoisk1) {
        if (!AddNew(fdcWd)) {
            return false;
        }
        // The shared base pointer lets the drive loop below serve either controller.
        controller = fdcWd;
        if (!fdcWd->SetVariant(kWdVariant) || !fdcWd->ConnectPorts(kWdPort)) {
            return false;
        }
    } else {
        if (!AddNew(fdc)) {
            return false;
        }
        controller = fdc;
        if (!fdc->ConnectIrq(kFdcIrq, true, true) ||
            !fdc->ConnectPorts(kFdcControlPort, kFdcStatusPort, kFdcDataPort)) {
            return false;
        }
    }
    // The count is set before the images are fetched by index; a null image for index 0 or 1 fails
    // the whole build.
    if (!drives->SetFloppyCount(kDrivesPerController)) {
        return false;
    }
    for (int32_t i = 0; i < kDrivesPerController; ++i) {
        DiskImage* image = drives->GetImage(MediaClass::kFloppy, i);
        if (image == nullptr || !controller->AddDrive(image, nullptr, nullptr)) {
            return false;
        }
        const common::NarrowString description(kRawImages);
        for (const char* extension : {"img", "ima", "dsk"}) {
            image->AddFileType(common::NarrowString(extension), description);
        }
    }
    return true;
}

// On the Poisk-1 having no controller counts as success: hdc stays null, AddBios skips the disk
// services and Start tests hdc before it touches the drives.
bool PcXtMachine::AddHardDiskController() {
    if (kind == kKindPoisk1) {
        return true;
    }
    // The guest reaches the hard disks only through the BIOS: no ports, no IRQ.
    if (!AddNew(hdc, "HDC EMU")) {
        return false;
    }
    if (!drives->SetHardDiskCount(kDrivesPerController)) {
        return false;
    }
    // The bus's event registry tells owners apart by their names alone: the hard disks must not
    // be named "drive0" and "drive1" like the floppy drives, or their events would not register
    // and a saved machine could not be reloaded.
    for (int32_t i = 0; i < kDrivesPerController; ++i) {
        DiskImage* image = drives->GetImage(MediaClass::kHardDisk, i);
        if (image == nullptr || !hdc->AddDrive(image, kHardDiskNames[i], nullptr)) {
            return false;
        }
        image->AddFileType(common::NarrowString("img"), common::NarrowString(kRawImages));
    }
    return true;
}

// Only the Poisk-2 has a clock; for other kinds rtc stays null and the step succeeds. It must
// follow both disk controller steps, because their pointers are handed over here, and on this
// model both are set.
bool PcXtMachine::AddClock() {
    if (kind != kKindPoisk2) {
        return true;
    }
    if (!AddNew(rtc, "RTC/CMOS")) {
        return false;
    }
    return rtc->SetDiskControllers(fdc, hdc, nullptr, nullptr) &&
           rtc->ConnectPorts(kRtcPort, true, true) && rtc->SetIrqParam(kRtcIrq, true, true);
}

}  // namespace emu
