// SPDX-License-Identifier: GPL-2.0-or-later
// Guest code on the whole machine: "Qor PC/XT", with images in A: and C:, runs the input's code
// at 0000:7C00 with the input's register file while the input's key presses and mouse moves
// arrive, for about 20 ms of guest time; its snapshot must then load into a second machine and
// save the same bytes. The code starts where a boot sector starts: the board has run from reset
// until the BIOS started the boot sector, so that its INT 10h, 13h, 16h ... reach the BIOS's
// services; that board is kept as a snapshot and loaded for each input.
//
// Input: the register file as 12 little-endian words (AX BX CX DX SI DI BP SP SS ES DS FLAGS),
// a count of events (modulo 5) and per event four bytes (kind, two values, when, in 256ths of
// the run), then the code (at most 4 KB).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "emu/devices/mouse.h"
#include "fuzz_support.h"
#include "xt_fuzz_machine.h"

namespace {

constexpr const char* kTarget = "machine_guest_code";
constexpr uint64_t kRunCycles = 100000;
constexpr size_t kMaxCode = 4096;
constexpr uint32_t kCodeAddress = 0x7C00;
constexpr uint32_t kRegisterFile = 0x500;
constexpr uint32_t kEntryAddress = 0x600;
constexpr int kRegisterWords = 12;

// nasm -f bin, org 0600h: loads the register file at 0000:0500 and enters 0000:7C00 by IRET.
//   cli; ds = 0; ss = [510h]; sp = [50Eh]; push [516h] (FLAGS); push 0; push 7C00h
//   es = [512h]; bx, cx, dx, si, di, bp, ax from [502h..50Ch], [500h]; ds = [514h]; iret
const fuzz::Bytes kEntry = {0xfa, 0x31, 0xc0, 0x8e, 0xd8, 0x8e, 0x16, 0x10, 0x05, 0x8b, 0x26, 0x0e,
                            0x05, 0xff, 0x36, 0x16, 0x05, 0x50, 0xb8, 0x00, 0x7c, 0x50, 0x8e, 0x06,
                            0x12, 0x05, 0x8b, 0x1e, 0x02, 0x05, 0x8b, 0x0e, 0x04, 0x05, 0x8b, 0x16,
                            0x06, 0x05, 0x8b, 0x36, 0x08, 0x05, 0x8b, 0x3e, 0x0a, 0x05, 0x8b, 0x2e,
                            0x0c, 0x05, 0xa1, 0x00, 0x05, 0x8e, 0x1e, 0x14, 0x05, 0xcf};

// The board booted from the FreeDOS floppy (a blank one without the shared material) in A: with
// a blank hard disk in C:, taken once per process.
const fuzz::Bytes& TheBootedBoard() {
    static const fuzz::Bytes snapshot = [] {
        fuzz::RefuseImageWrites();
        const std::filesystem::path folder = fuzz::TargetFolder(kTarget);
        const std::string floppy = fuzz::FreeDosFloppy(folder, "a.img");
        const std::string disk = fuzz::ImageFile(folder, "c.img", 0xA29000);
        return fuzz::BootedSnapshot(
            {{fuzz::MediaClass::kFloppy, 0, floppy}, {fuzz::MediaClass::kHardDisk, 0, disk}});
    }();
    return snapshot;
}

struct Event {
    uint8_t kind;
    uint8_t a;
    uint8_t b;
    uint8_t when;
};

void Deliver(emu::Machine& machine, const Event& e) {
    if ((e.kind & 1) == 0) {
        machine.ForwardKey(e.a, (e.kind & 2) != 0);
        return;
    }
    emu::MouseEvent move;
    move.buttons = e.kind >> 1 & 3;
    move.dx = static_cast<int8_t>(e.a);
    move.dy = static_cast<int8_t>(e.b);
    move.hostDx = static_cast<int8_t>(e.a);
    move.hostDy = static_cast<int8_t>(e.b);
    machine.ForwardMouse(&move);
}

// An input for the given code with a quiet register file: SS:SP 0000:7C00, the other segments
// 0, interrupts on.
fuzz::Bytes Program(const fuzz::Bytes& code, const std::vector<Event>& events = {}) {
    const uint16_t words[kRegisterWords] = {0, 0, 0, 0, 0, 0, 0, 0x7C00, 0, 0, 0, 0x0202};
    fuzz::Bytes input;
    for (uint16_t w : words) {
        input.push_back(static_cast<uint8_t>(w));
        input.push_back(static_cast<uint8_t>(w >> 8));
    }
    input.push_back(static_cast<uint8_t>(events.size()));
    for (const Event& e : events) {
        input.insert(input.end(), {e.kind, e.a, e.b, e.when});
    }
    input.insert(input.end(), code.begin(), code.end());
    return input;
}

std::vector<fuzz::Bytes> Seeds() {
    // mov ax,0009h; int 10h; mov ax,0003h; int 10h; jmp $: a text mode after a Tandy mode.
    const fuzz::Bytes tandyThenText = {0xb8, 0x09, 0x00, 0xcd, 0x10, 0xb8,
                                       0x03, 0x00, 0xcd, 0x10, 0xeb, 0xfe};
    // next: INT 16h AH=0 (wait for a key); INT 10h AH=0Eh (show it); INT 16h AH=1; jmp next
    const fuzz::Bytes keys = {0xb4, 0x00, 0xcd, 0x16, 0xb4, 0x0e, 0xcd,
                              0x10, 0xb4, 0x01, 0xcd, 0x16, 0xeb, 0xf2};
    // INT 13h AX=0201h of A: and C: cylinder 0, head 0, sector 1 to 0000:8000; the bytes
    // copied to B800:0000 by REP MOVSW; hlt; jmp $
    const fuzz::Bytes disk = {0x31, 0xc0, 0x8e, 0xc0, 0xbb, 0x00, 0x80, 0xb8, 0x01, 0x02, 0xb9,
                              0x01, 0x00, 0x31, 0xd2, 0xcd, 0x13, 0xb8, 0x01, 0x02, 0xb2, 0x80,
                              0xcd, 0x13, 0xb8, 0x00, 0xb8, 0x8e, 0xc0, 0x31, 0xff, 0xbe, 0x00,
                              0x80, 0xb9, 0x00, 0x01, 0xf3, 0xa5, 0xf4, 0xeb, 0xfe};
    // The speaker on (PIT channel 2, port 61h), CGA 320x200 and the cursor shape by port, the
    // serial port's line control; then reading 3FDh, 3F8h and 3DAh after every interrupt.
    const fuzz::Bytes chips = {0xb0, 0xb6, 0xe6, 0x43, 0xb0, 0xa9, 0xe6, 0x42, 0xb0, 0x04, 0xe6,
                               0x42, 0xe4, 0x61, 0x0c, 0x03, 0xe6, 0x61, 0xba, 0xd8, 0x03, 0xb0,
                               0x0a, 0xee, 0xba, 0xd4, 0x03, 0xb0, 0x0a, 0xee, 0x42, 0xb0, 0x20,
                               0xee, 0xba, 0xfb, 0x03, 0xb0, 0x03, 0xee, 0xba, 0xfd, 0x03, 0xec,
                               0xba, 0xf8, 0x03, 0xec, 0xba, 0xda, 0x03, 0xec, 0xf4, 0xeb, 0xf1};
    return {Program(tandyThenText), Program(keys, {{2, 'A', 0, 40}, {0, 'A', 0, 60}}),
            Program(disk), Program(chips, {{1, 5, 0xFB, 30}, {3, 0x80, 7, 90}})};
}

void Run(const uint8_t* data, size_t size) {
    const fuzz::Bytes& booted = TheBootedBoard();
    fuzz::Cursor input(data, size);
    fuzz::Bytes registers;
    for (int i = 0; i < kRegisterWords * 2; ++i) {
        registers.push_back(input.Byte());
    }
    // Only the flags of the 8086.
    registers[22] &= 0xD5;
    registers[23] &= 0x0F;
    registers[22] |= 0x02;
    std::vector<Event> events(input.Byte() % 5);
    for (Event& e : events) {
        e = {input.Byte(), input.Byte(), input.Byte(), input.Byte()};
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& x, const Event& y) { return x.when < y.when; });
    const std::string code = input.Text(kMaxCode);

    fuzz::XtFuzzBoard board;
    // The target's own machine must boot and load its snapshot.
    fuzz::Check(!booted.empty() && board.Load(booted));
    uint8_t* ram = board.machine.memory->RamBase();
    std::memcpy(ram + kRegisterFile, registers.data(), registers.size());
    std::memcpy(ram + kEntryAddress, kEntry.data(), kEntry.size());
    std::memcpy(ram + kCodeAddress, code.data(), code.size());
    board.Jump(0, kEntryAddress);
    uint64_t done = 0;
    for (const Event& e : events) {
        const uint64_t at = kRunCycles * e.when / 256;
        board.Run(at - done);
        done = at;
        Deliver(board.machine, e);
    }
    board.Run(kRunCycles - done);
    fuzz::CheckRoundTrip(board);
}

}  // namespace

QDE_FUZZ_TARGET(machine_guest_code, Seeds, Run);
