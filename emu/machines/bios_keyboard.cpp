// SPDX-License-Identifier: GPL-2.0-or-later
// INT 09h, INT 16h and INT 15h of the emulated BIOS. IRQ 1 takes each scan code from port 60h,
// acknowledges it through port 61h, keeps the shift and lock flags and puts the translated key
// word into the type-ahead ring of the BIOS data area; INT 16h reads the ring and puts a caller's
// key word into it. The ring lies between the offsets at 0040:0080 and 0040:0082 (001Eh-003Dh
// after power-on, 16 slots), and its head and tail are offsets in segment 0040h, as the IBM BIOS
// keeps them: programs read, stuff and move the buffer through them. Pointers outside the ring
// are never used as addresses. Ctrl with Scroll Lock is Break (INT 1Bh), Ctrl with Num Lock
// pauses until the next key, Shift with PrtSc calls INT 05h and Ctrl-Alt-Del restarts the
// machine; Alt with keypad digits types a character by its code.
#include <cstdint>

#include "emu/core/memory_map.h"
#include "emu/core/port_map.h"
#include "emu/machines/bios_guest.h"
#include "emu/machines/bios_x86.h"

namespace emu {

using namespace bios;

namespace {

constexpr uint32_t kDataPort = 0x60;
constexpr uint32_t kControlPort = 0x61;
// Bits of the shift flags word (0417h low byte, 0418h high byte).
constexpr uint16_t kRightShift = 0x0001;
constexpr uint16_t kLeftShift = 0x0002;
constexpr uint16_t kCtrl = 0x0004;
constexpr uint16_t kAlt = 0x0008;
constexpr uint16_t kNumLock = 0x0020;
constexpr uint16_t kCapsLock = 0x0040;
// 0418h: bit 2 SysReq held (as on the AT), bit 3 paused by Ctrl with Num Lock, bit 7 Ins held
// as the Insert key.
constexpr uint16_t kSysReqDown = 0x0400;
constexpr uint16_t kHold = 0x0800;
constexpr uint16_t kInsertDown = 0x8000;
constexpr uint32_t kPicCommand = 0x20;
constexpr uint32_t kCgaModePort = 0x3D8;
constexpr uint8_t kEoi = 0x20;

// Key words of one scan code; 0 = no entry. pad: the digit of a keypad key, which it types instead
// of its cursor or editing code under Num Lock. As on the IBM BIOS, a key without a Ctrl word
// types nothing with Ctrl, and one without an Alt word nothing with Alt.
struct KeyRow {
    uint16_t normal;
    uint16_t shift;
    uint16_t ctrl;
    uint16_t alt;
    uint8_t pad;
};

constexpr KeyRow Letter(uint8_t scan, char lower) {
    const auto base = static_cast<uint16_t>(scan << 8);
    const auto upper = static_cast<uint8_t>(lower - 0x20);
    return {static_cast<uint16_t>(base | static_cast<uint8_t>(lower)),
            static_cast<uint16_t>(base | upper), static_cast<uint16_t>(base | (upper - 0x40)), base,
            0};
}

// Scan codes 00h-53h; the shift and lock keys never reach translation. Alt with the digit row
// gives 78h for 1 up to 80h for 9, then 81h for 0; Ctrl with 2 and 6 types the control characters
// NUL and RS. Esc and Space keep their words with Ctrl, Space with Alt too.
constexpr KeyRow kKeys[0x54] = {
    {},                                   // 00h
    {0x011B, 0, 0x011B, 0, 0},            // Esc
    {0x0231, 0x0221, 0, 0x7800, 0},       // 1
    {0x0332, 0x0340, 0x0300, 0x7900, 0},  // 2
    {0x0433, 0x0423, 0, 0x7A00, 0},       // 3
    {0x0534, 0x0524, 0, 0x7B00, 0},       // 4
    {0x0635, 0x0625, 0, 0x7C00, 0},       // 5
    {0x0736, 0x075E, 0x071E, 0x7D00, 0},  // 6
    {0x0837, 0x0826, 0, 0x7E00, 0},       // 7
    {0x0938, 0x092A, 0, 0x7F00, 0},       // 8
    {0x0A39, 0x0A28, 0, 0x8000, 0},       // 9
    {0x0B30, 0x0B29, 0, 0x8100, 0},       // 0
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200, 0},  // minus
    {0x0D3D, 0x0D2B, 0, 0x8300, 0},       // equals
    {0x0E08, 0, 0x0E7F, 0, 0},            // Backspace
    {0x0F09, 0x0F00, 0, 0, 0},            // Tab
    Letter(0x10, 'q'),
    Letter(0x11, 'w'),
    Letter(0x12, 'e'),
    Letter(0x13, 'r'),
    Letter(0x14, 't'),
    Letter(0x15, 'y'),
    Letter(0x16, 'u'),
    Letter(0x17, 'i'),
    Letter(0x18, 'o'),
    Letter(0x19, 'p'),
    {0x1A5B, 0x1A7B, 0x1A1B, 0, 0},  // [
    {0x1B5D, 0x1B7D, 0x1B1D, 0, 0},  // ]
    {0x1C0D, 0, 0x1C0A, 0, 0},       // Enter
    {},                              // Ctrl
    Letter(0x1E, 'a'),
    Letter(0x1F, 's'),
    Letter(0x20, 'd'),
    Letter(0x21, 'f'),
    Letter(0x22, 'g'),
    Letter(0x23, 'h'),
    Letter(0x24, 'j'),
    Letter(0x25, 'k'),
    Letter(0x26, 'l'),
    {0x273B, 0x273A, 0, 0, 0},       // ;
    {0x2827, 0x2822, 0, 0, 0},       // '
    {0x2960, 0x297E, 0, 0, 0},       // `
    {},                              // left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0, 0},  // backslash
    Letter(0x2C, 'z'),
    Letter(0x2D, 'x'),
    Letter(0x2E, 'c'),
    Letter(0x2F, 'v'),
    Letter(0x30, 'b'),
    Letter(0x31, 'n'),
    Letter(0x32, 'm'),
    {0x332C, 0x333C, 0, 0, 0},            // ,
    {0x342E, 0x343E, 0, 0, 0},            // .
    {0x352F, 0x353F, 0, 0, 0},            // /
    {},                                   // right Shift
    {0x372A, 0, 0x7200, 0, 0},            // keypad * (PrtSc; Ctrl: printer echo)
    {},                                   // Alt
    {0x3920, 0, 0x3920, 0x3920, 0},       // Space
    {},                                   // Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800, 0},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900, 0},
    {0x3D00, 0x5600, 0x6000, 0x6A00, 0},
    {0x3E00, 0x5700, 0x6100, 0x6B00, 0},
    {0x3F00, 0x5800, 0x6200, 0x6C00, 0},
    {0x4000, 0x5900, 0x6300, 0x6D00, 0},
    {0x4100, 0x5A00, 0x6400, 0x6E00, 0},
    {0x4200, 0x5B00, 0x6500, 0x6F00, 0},
    {0x4300, 0x5C00, 0x6600, 0x7000, 0},
    {0x4400, 0x5D00, 0x6700, 0x7100, 0},  // F10
    {},                                   // Num Lock
    {},                                   // Scroll Lock
    {0x4700, 0, 0x7700, 0, '7'},          // Home
    {0x4800, 0, 0, 0, '8'},               // Up
    {0x4900, 0, 0x8400, 0, '9'},          // PgUp
    {0x4A2D, 0, 0, 0, 0},                 // grey -
    {0x4B00, 0, 0x7300, 0, '4'},          // Left
    {0, 0, 0, 0, '5'},                    // 5: a digit or nothing
    {0x4D00, 0, 0x7400, 0, '6'},          // Right
    {0x4E2B, 0, 0, 0, 0},                 // grey +
    {0x4F00, 0, 0x7500, 0, '1'},          // End
    {0x5000, 0, 0, 0, '2'},               // Down
    {0x5100, 0, 0x7600, 0, '3'},          // PgDn
    {0x5200, 0, 0, 0, '0'},               // Ins
    {0x5300, 0, 0, 0, '.'},               // Del
};

// Whether the keypad types its digits: under Num Lock, and not with Shift, which takes it back to
// the cursor and editing codes, as the IBM BIOS does. Without Num Lock Shift leaves the codes as
// they are: the host's cursor-block keys send the keypad's codes too, and Shift with an arrow
// selects text in editors.
bool KeypadDigits(uint16_t flags) {
    return (flags & kNumLock) != 0 && (flags & (kRightShift | kLeftShift)) == 0;
}

bool IsLetter(uint8_t key) {
    return (key >= 0x10 && key <= 0x19) || (key >= 0x1E && key <= 0x26) ||
           (key >= 0x2C && key <= 0x32);
}

// The key word of a make code under the flags; 0 when the key has none.
uint16_t Translate(uint8_t key, uint16_t flags) {
    if (key >= sizeof(kKeys) / sizeof(kKeys[0])) {
        return 0;
    }
    const KeyRow& row = kKeys[key];
    // Alt comes first, Ctrl with it or not; Ctrl with a keypad key gives its Ctrl code alone,
    // whatever Num Lock says.
    if ((flags & kAlt) != 0) {
        return row.alt;
    }
    if ((flags & kCtrl) != 0) {
        return row.ctrl;
    }
    const bool shift = (flags & (kRightShift | kLeftShift)) != 0;
    if (IsLetter(key)) {
        // Caps Lock turns the letters round: Shift with it types them in lower case.
        return shift != ((flags & kCapsLock) != 0) ? row.shift : row.normal;
    }
    if (row.pad != 0) {
        return KeypadDigits(flags) ? static_cast<uint16_t>(key << 8 | row.pad) : row.normal;
    }
    if (shift && row.shift != 0) {
        return row.shift;
    }
    return row.normal;
}

// The type-ahead ring: offsets in segment 0040h of its first slot and of the byte after its
// last, as 0040:0080 and 0040:0082 give them. A program may move the buffer (to enlarge it) by
// changing them; bounds that hold no two whole slots are not a buffer, and the standard one at
// 001Eh-003Dh stands in for them.
struct Ring {
    uint32_t start;
    uint32_t end;
};

Ring ReadRing(X86CpuBase* c) {
    const uint32_t start = Peek16(c, kKeyBufferStart);
    const uint32_t end = Peek16(c, kKeyBufferEnd);
    if (start == 0 || start >= end || end - start < 4 || ((end - start) & 1) != 0) {
        return {0x1E, 0x3E};
    }
    return {start, end};
}

// A pointer's offset in segment 0040h. The head and tail are offsets there, as the IBM BIOS keeps
// them; a linear address (0400h higher) is understood too, as saved machines may hold one. 0 when
// the pointer names no slot of the ring.
uint32_t RingOffset(uint16_t pointer, const Ring& ring) {
    uint32_t offset = pointer;
    if (offset < ring.start || offset >= ring.end) {
        offset -= 0x400;
        if (pointer < 0x400 || offset < ring.start || offset >= ring.end) {
            return 0;
        }
    }
    return ((offset - ring.start) & 1) == 0 ? offset : 0;
}

// The linear address of the slot a pointer names; 0 when it names none.
uint32_t RingAddress(uint16_t pointer, const Ring& ring) {
    const uint32_t offset = RingOffset(pointer, ring);
    return offset != 0 ? 0x400 + offset : 0;
}

// The pointer after p, in p's own form; the last slot is followed by the first.
uint16_t Advance(uint16_t pointer, const Ring& ring) {
    const uint32_t offset = RingOffset(pointer, ring);
    const uint32_t next = offset + 2 >= ring.end ? ring.start : offset + 2;
    return static_cast<uint16_t>(offset == pointer ? next : next + 0x400);
}

// Puts a key word at the ring's tail; false when the ring is full or its pointers name no slot
// (nothing is written then).
bool StoreKey(X86CpuBase* c, uint16_t word) {
    const Ring ring = ReadRing(c);
    const uint16_t head = Peek16(c, kKeyHead);
    const uint16_t tail = Peek16(c, kKeyTail);
    const uint32_t slot = RingAddress(tail, ring);
    if (slot == 0 || RingAddress(head, ring) == 0) {
        return false;
    }
    const uint16_t next = Advance(tail, ring);
    if (RingAddress(next, ring) == RingAddress(head, ring)) {
        return false;  // full
    }
    Poke16(c, slot, word);
    Poke16(c, kKeyTail, next);
    return true;
}

// Ctrl with Scroll Lock is Break, as on the IBM BIOS: the type-ahead buffer is emptied, the
// break flag set and INT 1Bh called; the key word 0000h follows. Scroll Lock stays as it was. The
// guest's INT 1Bh runs on return from the host call, before the stub ends the interrupt.
void CtrlBreak(X86CpuBase* c) {
    const uint16_t start = static_cast<uint16_t>(ReadRing(c).start);
    Poke16(c, kKeyHead, start);
    Poke16(c, kKeyTail, start);
    Poke8(c, kBreakFlag, static_cast<uint8_t>(Peek8(c, kBreakFlag) | 0x80));
    StoreKey(c, 0x0000);
    uint64_t cycles = 0;
    c->DeliverInterrupt(0x1B, &cycles, InterruptKind::kSoftware, 0, true);
}

// The shift keys as the IBM BIOS takes them before any other key: Shift, Ctrl and Alt, and the
// locks without Ctrl (with it they are keys of their own, Break and the pause). They keep a
// pause and leave a number typed with Alt on the keypad as it is.
bool IsShiftKey(uint8_t key, uint16_t flags) {
    switch (key) {
        case 0x2A:
        case 0x36:
        case 0x1D:
        case 0x38:
            return true;
        case 0x3A:
        case 0x45:
        case 0x46:
            return (flags & kCtrl) == 0;
        default:
            return false;
    }
}

}  // namespace

bool BiosX86::HandleInt09(uint32_t /*vector*/, X86CpuBase* c) {
    uint8_t retry = 0;
    // The stub has read port 60h with the carry set.
    const uint8_t code = c->IsFlagSet(Flag::kCF) ? c->AL() : ports->ReadByte(kDataPort, 0, &retry);
    const uint8_t control = ports->ReadByte(kControlPort, 0, &retry);
    ports->WriteByte(kControlPort, control | 0x80);
    ports->WriteByte(kControlPort, control);
    if (code == 0xE0) {
        // The next code is handled as the same key without the prefix.
        return true;
    }
    const uint8_t key = code & 0x7F;
    const bool make = (code & 0x80) == 0;
    uint16_t flags = Peek16(c, kShiftFlags);
    // The shift keys follow the key. Ctrl and Alt leave the lock states alone.
    auto shiftKey = [&](uint16_t bit) {
        flags = make ? (flags | bit) : (flags & ~bit);
        Poke16(c, kShiftFlags, flags);
        return true;
    };
    // A lock flips at its first make code, as on the IBM BIOS, and not again while it repeats;
    // its down bit holds it until the release. With Ctrl down it is a key of its own and flips
    // nothing.
    auto lockKey = [&](uint16_t bit, bool flips) {
        const auto down = static_cast<uint16_t>(bit << 8);
        if (!make) {
            flags = static_cast<uint16_t>(flags & ~down);
        } else if (flips && (flags & kCtrl) == 0 && (flags & down) == 0) {
            flags = static_cast<uint16_t>((flags | down) ^ bit);
        }
        Poke16(c, kShiftFlags, flags);
    };
    // The stub is looked for (and an earlier build's renewed) only where a pause or PrtSc may use
    // it or a pause may end, not at every key.
    bool renewed = false;
    const bool usesStub = (flags & kHold) != 0 || (make && (key == 0x45 || key == 0x37));
    const uint32_t stub = usesStub ? KeyboardStubOf(c, &renewed) : 0;
    if (renewed && (flags & kHold) != 0) {
        // A machine saved by an earlier build, whose stub had no pause: that build never paused,
        // and the bit was its SysReq toggle, not a pause for this key to end.
        flags = static_cast<uint16_t>(flags & ~kHold);
        Poke16(c, kShiftFlags, flags);
    }
    if ((flags & kHold) != 0 && make && !IsShiftKey(key, flags)) {
        // The key that ends the pause is not typed; Num Lock with Ctrl again pauses on.
        if (key != 0x45) {
            Poke16(c, kShiftFlags, static_cast<uint16_t>(flags & ~kHold));
        }
        return true;
    }
    if (key == 0x46 && make && (flags & kCtrl) != 0 && (flags & kAlt) == 0) {
        CtrlBreak(c);
        return true;
    }
    if (key == 0x45 && make && (flags & (kCtrl | kAlt)) == kCtrl) {
        // Pause, as the IBM BIOS does it: the interrupt ends and the stub waits, with interrupts
        // on, until the next key clears the hold flag; Num Lock stays as it is. The colour
        // card's display is turned back on with the mode register's setting at 0040:0065, so a
        // program paused while it had the display off (as programs do while they write to the
        // card) leaves its screen readable.
        if (stub != 0) {
            Poke16(c, kShiftFlags, static_cast<uint16_t>(flags | kHold));
            if (videoType == kVideoCga && Peek8(c, kVideoMode) != 0x07) {
                ports->WriteByte(kCgaModePort, Peek8(c, kModeRegister));
            }
            c->EIP = stub - c->CS.base + kKeyboardStubPause;
        }
        return true;
    }
    if (key == 0x37 && make && (flags & (kRightShift | kLeftShift)) != 0 &&
        (flags & (kCtrl | kAlt)) == 0) {
        // Shift with PrtSc prints the screen: the interrupt ends first, so that keys still come
        // while INT 05h runs, and it returns past the stub's EOI.
        if (stub != 0) {
            ports->WriteByte(kPicCommand, kEoi);
            c->EIP = stub - c->CS.base + kKeyboardStubReturn;
        }
        uint64_t cycles = 0;
        c->DeliverInterrupt(0x05, &cycles, InterruptKind::kSoftware, 0, true);
        return true;
    }
    if (key == 0x53 && make && (flags & (kCtrl | kAlt)) == (kCtrl | kAlt)) {
        // Ctrl-Alt-Del: a warm restart (reset flag 1234h) through the reset address, where the
        // self test runs again and also sets up the interrupt controller anew, ending this
        // interrupt. A machine saved by an earlier build holds a reset code that would skip the
        // self test and leave this interrupt in service for good: the reset code is written anew.
        Poke16(c, kResetFlag, 0x1234);
        WriteResetCode();
        c->LoadSegment(&c->CS, 0xF000);
        c->EIP = 0xFFF0;
        return true;
    }
    // Alt (with Ctrl or not) and the keypad digits type a character by its decimal code,
    // delivered when Alt comes up, as the IBM BIOS does; any other key typed with Alt but Space
    // and the shift keys starts the number afresh. The keypad's Del (its '.') is no digit.
    // Releases go on to the keys' own handling, so that Ins let go here is up.
    const bool alt = (flags & kAlt) != 0;
    if (key < sizeof(kKeys) / sizeof(kKeys[0]) && kKeys[key].pad >= '0' && kKeys[key].pad <= '9' &&
        alt && make) {
        const auto digit = static_cast<uint8_t>(kKeys[key].pad - '0');
        Poke8(c, kAltKeypad, static_cast<uint8_t>(Peek8(c, kAltKeypad) * 10 + digit));
        return true;
    }
    if (alt && make && key != 0x39 && !IsShiftKey(key, flags)) {
        Poke8(c, kAltKeypad, 0);
    }
    if (key == 0x38 && !make) {
        if (const uint8_t typed = Peek8(c, kAltKeypad); typed != 0) {
            Poke8(c, kAltKeypad, 0);
            StoreKey(c, typed);
        }
    }
    switch (key) {
        case 0x36:
            return shiftKey(kRightShift);
        case 0x2A:
            return shiftKey(kLeftShift);
        case 0x1D:
            return shiftKey(kCtrl);
        case 0x38:
            return shiftKey(kAlt);
        case 0x46:
            lockKey(0x10, true);
            return true;
        case 0x45:
            lockKey(0x20, true);
            return true;
        case 0x3A:
            lockKey(0x40, true);
            return true;
        case 0x52: {
            // Ins is the Insert key where it types no digit. Held, it types its word only at the
            // make that flipped Insert, as the IBM BIOS does, so that a program keeping its own
            // insert mode by the words stays in step with the flag.
            const bool insertKey = !KeypadDigits(flags);
            const bool held = make && (flags & kInsertDown) != 0;
            lockKey(0x80, insertKey);
            if (insertKey && held) {
                return true;
            }
            break;
        }
        case 0x54:
            flags = make ? (flags | kSysReqDown) : (flags & ~kSysReqDown);
            Poke16(c, kShiftFlags, flags);
            break;
        default:
            break;
    }
    if (!make) {
        return true;
    }
    const uint16_t word = Translate(key, flags);
    if (word == 0) {
        return false;
    }
    // A full ring (or one whose pointers name no slot) drops the key without a beep.
    StoreKey(c, word);
    return true;
}

bool BiosX86::HandleInt16(uint32_t /*vector*/, X86CpuBase* c) {
    const uint8_t function = c->AH();
    switch (function) {
        case 0x00:
        case 0x10:
        case 0x01:
        case 0x11: {
            const Ring ring = ReadRing(c);
            const uint16_t head = Peek16(c, kKeyHead);
            const uint32_t slot = RingAddress(head, ring);
            const bool waiting = slot != 0 && slot != RingAddress(Peek16(c, kKeyTail), ring);
            const bool take = function == 0x00 || function == 0x10;
            if (waiting) {
                SetAx(c, Peek16(c, slot));
                if (take) {
                    Poke16(c, kKeyHead, Advance(head, ring));
                }
            }
            if (!take) {
                SetFlag(c, Flag::kZF, !waiting);
            }
            return true;
        }
        case 0x02:
            SetAl(c, Peek8(c, kShiftFlags));
            return true;
        case 0x12: {
            // The extended shift state: AL as AH=02h gives it; AH bit 0 Ctrl and bit 1 Alt
            // down (the keyboard sends one code for either key of each pair, so the left one is
            // named), bits 4-6 Scroll Lock, Num Lock and Caps Lock down, bit 7 SysReq down.
            const uint16_t flags = Peek16(c, kShiftFlags);
            uint8_t extended = static_cast<uint8_t>((flags >> 8) & 0x70);
            extended |= (flags & kSysReqDown) != 0 ? 0x80 : 0x00;
            extended |= (flags & kCtrl) != 0 ? 0x01 : 0x00;
            extended |= (flags & kAlt) != 0 ? 0x02 : 0x00;
            SetAx(c, static_cast<uint16_t>(extended << 8 | (flags & 0xFF)));
            return true;
        }
        case 0x05:
            // The caller's key word (CX) joins the ring as a typed key would; AL = 01h when the
            // ring has no room for it.
            SetAl(c, StoreKey(c, c->CX()) ? 0x00 : 0x01);
            return true;
        default:
            return false;
    }
}

bool BiosX86::HandleInt15(uint32_t /*vector*/, X86CpuBase* c) {
    if (c == nullptr || c->Is8086Class()) {
        return false;
    }
    const uint32_t kb = memory != nullptr ? memory->MemorySize() >> 10 : 0;
    auto clamp16 = [](int64_t v) {
        return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    };
    switch (c->AH()) {
        case 0x4F:  // keyboard intercept: process the key
            SetFlag(c, Flag::kCF, true);
            return true;
        case 0x87: {
            SetAh(c, 0x00);
            const uint32_t table = c->ES.base + c->SI();
            const uint32_t source =
                Peek16(c, table + 0x12) + (uint32_t{Peek8(c, table + 0x14)} << 16);
            const uint32_t target =
                Peek16(c, table + 0x1A) + (uint32_t{Peek8(c, table + 0x1C)} << 16);
            for (uint32_t i = 0; i < c->CX(); ++i) {
                if (!c->WriteLinearWord(target + i * 2, Peek16(c, source + i * 2), false)) {
                    SetFlag(c, Flag::kCF, true);
                    SetFlag(c, Flag::kZF, true);
                    return true;
                }
            }
            SetFlag(c, Flag::kCF, false);
            SetFlag(c, Flag::kZF, true);
            return true;
        }
        case 0x88:
            SetAx(c, clamp16(int64_t{kb} - 1024));
            SetFlag(c, Flag::kCF, false);
            return true;
        case 0xC0:  // no configuration table
            X86CpuBase::SetLow16(c->EBX, 0);
            SetAh(c, 0x86);
            SetFlag(c, Flag::kCF, true);
            return true;
        case 0xE8:
            // Only the big-memory size (E801h); the other forms (the E820h memory map, E881h)
            // are refused as every unknown function is, so that no caller takes the registers
            // it passed in for an answer.
            if (c->AL() != 0x01) {
                SetAh(c, 0x86);
                SetFlag(c, Flag::kCF, true);
                return true;
            }
            if (kb < 1024) {
                SetAx(c, 0);
                X86CpuBase::SetLow16(c->EBX, 0);
                X86CpuBase::SetLow16(c->ECX, 0);
                X86CpuBase::SetLow16(c->EDX, 0);
            } else {
                const auto low = static_cast<uint16_t>(kb - 1024 < 0x3C00 ? kb - 1024 : 0x3C00);
                const uint16_t high = clamp16((int64_t{kb} - 16384) / 64);
                SetAx(c, low);
                X86CpuBase::SetLow16(c->ECX, low);
                X86CpuBase::SetLow16(c->EBX, high);
                X86CpuBase::SetLow16(c->EDX, high);
            }
            SetFlag(c, Flag::kCF, false);
            return true;
        default:
            SetAh(c, 0x86);
            SetFlag(c, Flag::kCF, true);
            return true;
    }
}

}  // namespace emu
