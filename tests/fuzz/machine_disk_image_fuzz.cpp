// SPDX-License-Identifier: GPL-2.0-or-later
// Disk images on the whole machine: the input's bytes as the head of an image file of a chosen
// size (0, 1 or 511 bytes, every floppy size, odd sizes and large sparse ones) in A:, B: or C: of
// "Qor PC/XT", which either boots (the image's boot sector runs) or runs a scan through INT 13h
// and the floppy controller's ports; its snapshot must then load into a second machine and save
// the same bytes. The scan runs as a boot sector would: on a board that has run from reset to
// 0000:7C00 with empty drives (kept as a snapshot and loaded for each input), into whose slot the
// image is then mounted, as a user mounts one into a running machine.
//
// Input: the slot (A:, B:, C: modulo 3), the size (an index into the sizes, modulo their count),
// boot (even) or scan (odd), then the image's first bytes (at most 64 KB).
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "xt_fuzz_machine.h"

namespace {

constexpr uint64_t kRunCycles = 300000;
constexpr size_t kMaxHead = 65536;

constexpr uint64_t kSizes[] = {0,
                               1,
                               511,
                               512,
                               163840,
                               184320,
                               327680,
                               368640,
                               737280,
                               1228800,
                               1474560,
                               2949120,
                               368641,
                               1474559,
                               0xA29000,
                               0x1452000,
                               0x1F800000,
                               0x1F800000 + 16 * 63 * 512,
                               0x7FFFFFFF,
                               uint64_t{1} << 32,
                               (uint64_t{1} << 32) + 512};

// nasm -f bin, org 7C00h: the scan of the drive in DL. INT 13h AH=00h, 08h (its geometry),
// 15h, 16h; then per head of every seventh cylinder a read of nine sectors from sector 1 and a
// verify of the track's last sector; a write of sector 1 of cylinder 0 (refused: images are
// read-only here) and AH=01h; the floppy controller's ports 3F2h, 3F4h and 3F5h; hlt.
const fuzz::Bytes kScan = {
    0xfa, 0x31, 0xc0, 0x8e, 0xd0, 0xbc, 0x00, 0x7c, 0x8e, 0xd8, 0xfb, 0x88, 0x16, 0xc2, 0x7c, 0xb4,
    0x00, 0xcd, 0x13, 0x8a, 0x16, 0xc2, 0x7c, 0xb4, 0x08, 0xcd, 0x13, 0x88, 0xc8, 0x24, 0x3f, 0xa2,
    0xc3, 0x7c, 0x88, 0x36, 0xc4, 0x7c, 0x88, 0xc8, 0x30, 0xe4, 0x24, 0xc0, 0xd1, 0xe0, 0xd1, 0xe0,
    0x88, 0xe8, 0xa3, 0xc5, 0x7c, 0x8a, 0x16, 0xc2, 0x7c, 0xb4, 0x15, 0xcd, 0x13, 0x8a, 0x16, 0xc2,
    0x7c, 0xb4, 0x16, 0xcd, 0x13, 0xb8, 0x00, 0x10, 0x8e, 0xc0, 0x31, 0xff, 0x31, 0xf6, 0xb3, 0x01,
    0xe8, 0x58, 0x00, 0x31, 0xdb, 0xb8, 0x09, 0x02, 0xcd, 0x13, 0x8a, 0x1e, 0xc3, 0x7c, 0xe8, 0x4a,
    0x00, 0x31, 0xdb, 0xb8, 0x01, 0x04, 0xcd, 0x13, 0x46, 0xa0, 0xc4, 0x7c, 0x30, 0xe4, 0x39, 0xc6,
    0x76, 0xdc, 0x83, 0xc7, 0x07, 0x3b, 0x3e, 0xc5, 0x7c, 0x76, 0xd1, 0x31, 0xff, 0x31, 0xf6, 0xb3,
    0x01, 0xe8, 0x27, 0x00, 0x31, 0xdb, 0xb8, 0x01, 0x03, 0xcd, 0x13, 0x8a, 0x16, 0xc2, 0x7c, 0xb4,
    0x01, 0xcd, 0x13, 0xba, 0xf2, 0x03, 0xb0, 0x1c, 0xee, 0xba, 0xf4, 0x03, 0xec, 0x42, 0xb0, 0x08,
    0xee, 0xec, 0xba, 0xf2, 0x03, 0xb0, 0x0c, 0xee, 0xf4, 0xeb, 0xfd, 0x89, 0xf8, 0x88, 0xc5, 0xd1,
    0xe8, 0xd1, 0xe8, 0x24, 0xc0, 0x08, 0xd8, 0x88, 0xc1, 0x89, 0xf0, 0x88, 0xc6, 0x8a, 0x16, 0xc2,
    0x7c, 0xc3, 0x00, 0x00, 0x00, 0x00, 0x00};

struct Slot {
    fuzz::MediaClass media;
    int32_t index;
    uint8_t biosDrive;
};
constexpr Slot kSlots[] = {{fuzz::MediaClass::kFloppy, 0, 0x00},
                           {fuzz::MediaClass::kFloppy, 1, 0x01},
                           {fuzz::MediaClass::kHardDisk, 0, 0x80}};

size_t SizeIndex(uint64_t size) {
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        if (kSizes[i] == size) {
            return i;
        }
    }
    return 0;
}

// A boot sector that shows one character and halts: mov ax,0E41h; int 10h; hlt; jmp $; the
// signature 55h AAh at its end.
fuzz::Bytes BootSector() {
    fuzz::Bytes sector(512);
    const uint8_t code[] = {0xb8, 0x41, 0x0e, 0xcd, 0x10, 0xf4, 0xeb, 0xfe};
    std::memcpy(sector.data(), code, sizeof code);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

fuzz::Bytes Input(uint8_t slot, uint64_t size, bool scan, const fuzz::Bytes& head = {}) {
    fuzz::Bytes input(3 + head.size());
    input[0] = slot;
    input[1] = static_cast<uint8_t>(SizeIndex(size));
    input[2] = scan ? 1 : 0;
    std::copy(head.begin(), head.end(), input.begin() + 3);
    return input;
}

// The board with empty drives at the boot sector's start, taken once per process.
const fuzz::Bytes& TheBootedBoard() {
    static const fuzz::Bytes snapshot = fuzz::BootedSnapshot({});
    return snapshot;
}

std::vector<fuzz::Bytes> Seeds() {
    const fuzz::Bytes boot = BootSector();
    return {Input(0, 368640, false, boot),   Input(0, 1474560, true, boot),
            Input(1, 737280, true),          Input(2, 0xA29000, true, boot),
            Input(2, 0xA29000, false, boot), Input(0, 0, true),
            Input(0, 511, false, boot),      Input(2, uint64_t{1} << 32, true),
            Input(2, 0x1F800000, true)};
}

void Run(const uint8_t* data, size_t size) {
    fuzz::RefuseImageWrites();
    fuzz::Cursor input(data, size);
    const Slot& slot = kSlots[input.Byte() % std::size(kSlots)];
    const uint64_t imageSize = kSizes[input.Byte() % std::size(kSizes)];
    const bool scan = (input.Byte() & 1) != 0;
    const std::string text = input.Text(kMaxHead);
    const fuzz::Bytes head(text.begin(), text.end());
    const std::string path = (fuzz::TempFolder() / "image.img").string();
    fuzz::WriteFile(path, head.data(), std::min<uint64_t>(head.size(), imageSize));
    std::error_code error;
    std::filesystem::resize_file(path, imageSize, error);

    fuzz::XtFuzzBoard board;
    if (scan) {
        const fuzz::Bytes& booted = TheBootedBoard();
        // The target's own machine must boot and load its snapshot.
        fuzz::Check(!booted.empty() && board.Load(booted));
        board.Mount(slot.media, slot.index, path);
        std::memcpy(board.machine.memory->RamBase() + 0x7C00, kScan.data(), kScan.size());
        board.machine.cpu->EDX = slot.biosDrive;
        board.Jump(0, 0x7C00);
    } else {
        board.Mount(slot.media, slot.index, path);
        fuzz::Check(board.PowerOn());  // the target's own machine must start
    }
    board.Run(kRunCycles);
    fuzz::CheckRoundTrip(board);
}

}  // namespace

QDE_FUZZ_TARGET(machine_disk_image, Seeds, Run);
