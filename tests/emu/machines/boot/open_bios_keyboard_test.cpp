// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated BIOS's keyboard interrupt against a real XT BIOS, the open XT BIOS of the shared
// material, on the same keyboard: each board runs a program that only waits with interrupts on,
// the same host keys go down and up on both, and the key words in the type-ahead buffer, its
// pointers and the shift flags at 0040:0017-0040:0019 come out the same. Where the open XT BIOS
// departs from the IBM PC/XT BIOS (it types an enhanced keyboard's extra words, flips locks with
// Ctrl or Alt and on release, and has its own Caps Lock and keypad quirks) the key is not
// compared: the own BIOS follows IBM's tables there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shared_material.h"
#include "tests/emu/machines/guest_cpu.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu::test {
namespace {

constexpr uint8_t kLeftShift = 0xE0;
constexpr uint8_t kRightShift = 0xE1;
constexpr uint8_t kCtrl = 0xE2;
constexpr uint8_t kAlt = 0xE4;
constexpr uint8_t kNumLock = 0x90;
constexpr uint8_t kCapsLock = 0x14;

// The host key that sends each XT make code 01h-53h (the keypad's own keys for 47h-53h).
constexpr uint8_t kHostKey[0x54] = {
    0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xE6, 0xE7,
    0x08, 0x09, 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xE8, 0xE9,
    0x0D, 0xE2, 0x41, 0x53, 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xEA, 0xF0, 0xF1,
    0xE0, 0xEE, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0xEB, 0xEC, 0xEF, 0xE1, 0x6A,
    0xE4, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x90,
    0x91, 0x67, 0x68, 0x69, 0x6D, 0x64, 0x65, 0x66, 0x6B, 0x61, 0x62, 0x63, 0x60, 0x6E};

// A board past its power-on (which finds no disk) running STI; JMP $ at 0000:0600, with INT 05h
// and INT 1Bh pointed at handlers that count their calls.
template <typename Model>
class KeyBoard {
public:
    void Start(uint32_t powerOnMs) {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(powerOnMs);
        board.Put(0x600, {0xFB, 0xEB, 0xFE});
        board.Put(0x660, {0x2E, 0xFE, 0x06, 0x84, 0x06, 0xCF});  // INC BYTE CS:[0684h]; IRET
        board.Put(0x670, {0x2E, 0xFE, 0x06, 0x85, 0x06, 0xCF});  // INC BYTE CS:[0685h]; IRET
        board.Put(0x05 * 4, {0x60, 0x06, 0x00, 0x00});
        board.Put(0x1B * 4, {0x70, 0x06, 0x00, 0x00});
        X86Cpu8086& cpu = board.Cpu();
        cpu.LoadSegment(&cpu.SS, 0);
        cpu.ESP = 0x7000;
        cpu.LoadDataSegment(&cpu.DS, 0, false);
        JumpTo(cpu, 0, 0x600);
        board.RunMilliseconds(20);
    }
    // An empty buffer at its start, the lock flags given, nothing held, no calls counted.
    void Reset(uint8_t locks) {
        board.Put(0x417, {locks, 0, 0});
        board.Put(0x41A, {0x1E, 0, 0x1E, 0});
        board.Put(0x471, {0});
        board.Put(0x684, {0, 0});
    }
    void EmptyBuffer() { board.Put(0x41A, {0x1E, 0, 0x1E, 0}); }
    void Key(uint8_t key, bool down) {
        board.machine.ForwardKey(key, down);
        board.RunMilliseconds(8);
    }
    // The words from head to tail, then the pointers, 0040:0017-0019, 0040:0071 and the calls
    // of INT 05h and INT 1Bh.
    std::string Words() {
        std::string text;
        char part[8];
        const uint32_t tail = board.Ram16(0x41C);
        for (uint32_t p = board.Ram16(0x41A), n = 0; p != tail && n < 16;
             ++n, p = p + 2 >= 0x3E ? 0x1E : p + 2) {
            std::snprintf(part, sizeof part, "%04X ", board.Ram16(0x400 + p));
            text += part;
        }
        return text;
    }
    std::string State() {
        char part[64];
        const uint32_t head = board.Ram16(0x41A);
        const uint32_t tail = board.Ram16(0x41C);
        const std::string text = Words();
        std::snprintf(part, sizeof part, "| head %02X tail %02X | %02X %02X %02X | %02X | %d %d",
                      head, tail, board.Ram8(0x417), board.Ram8(0x418), board.Ram8(0x419),
                      board.Ram8(0x471), board.Ram8(0x684), board.Ram8(0x685));
        return text + part;
    }
    bool TypedAnEnhancedWord() {
        for (uint32_t p = board.Ram16(0x41A); p != board.Ram16(0x41C);
             p = p + 2 >= 0x3E ? 0x1E : p + 2) {
            const uint16_t word = board.Ram16(0x400 + p);
            if ((word & 0xFF) == 0xF0 || word >= 0x8500) {
                return true;
            }
        }
        return false;
    }

    XtBoard<Model> board;
};

struct ShiftState {
    const char* name;
    uint8_t locks;
    std::vector<uint8_t> held;
};

bool Holds(const ShiftState& s, uint8_t key) {
    return std::find(s.held.begin(), s.held.end(), key) != s.held.end();
}

// The own BIOS's board and a PC/XT (sub-model 18h) with the open XT BIOS, both started; the
// ROM folders come first, where the PC/XT finds the BIOS when it powers on.
struct KeyBoards {
    explicit KeyBoards(const std::filesystem::path& bios) {
        folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
        own.Start(300);
        real.board.machine.subModel = 0x18;
        real.Start(3000);
    }

    RomFolders folders;
    KeyBoard<QorXtMachine> own;
    KeyBoard<Pc5160Machine> real;
};

// Keys where the open XT BIOS is known to depart from the IBM PC/XT BIOS (and the own BIOS
// follows IBM), or where the own BIOS departs on purpose; they are not compared.
bool Departs(const ShiftState& s, uint8_t scan) {
    const bool ctrl = Holds(s, kCtrl);
    const bool alt = Holds(s, kAlt);
    const bool shift = Holds(s, kLeftShift) || Holds(s, kRightShift);
    const bool caps = (s.locks & 0x40) != 0;
    const bool num = (s.locks & 0x20) != 0;
    // Ins: the open BIOS flips Insert at the release, with Ctrl or Alt and under Num Lock.
    if (scan == 0x52) {
        return true;
    }
    // Ctrl or Alt with a lock: the open BIOS flips it; Ctrl with Scroll Lock is Break on IBM,
    // Ctrl with Num Lock the pause (compared on its own).
    if ((ctrl || alt) && (scan == 0x3A || scan == 0x45 || scan == 0x46)) {
        return true;
    }
    // Shift with the keypad and Num Lock off: IBM types the digit, the own BIOS keeps the cursor
    // words (the host's cursor keys send the keypad's codes).
    if (shift && !num && !ctrl && !alt && scan >= 0x47 && scan <= 0x53) {
        return true;
    }
    // Caps Lock: the open BIOS gives '?' for '/' and nothing for keypad '*', and with Shift
    // '/' for '/' and '*' for Shift with PrtSc.
    if (caps && (scan == 0x35 || scan == 0x37)) {
        return true;
    }
    // Shift with PrtSc: the open BIOS prints the screen without INT 05h. Ctrl with it: IBM's
    // 7200h (printer echo), where the open BIOS types 9600h.
    return (shift || ctrl) && scan == 0x37;
}

// Every make and break code 01h-53h under the shift states that matter types the same words,
// moves the same pointers and leaves the same flags as on the real XT BIOS, both while the key
// is held and after everything is let go.
TEST(OpenBiosKeyboardTest, EveryKeyTypesWhatARealXtBiosTypes) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    KeyBoards boards(bios);
    KeyBoard<QorXtMachine>& own = boards.own;
    KeyBoard<Pc5160Machine>& real = boards.real;
    const ShiftState states[] = {
        {"none", 0, {}},
        {"left Shift", 0, {kLeftShift}},
        {"right Shift", 0, {kRightShift}},
        {"Ctrl", 0, {kCtrl}},
        {"Alt", 0, {kAlt}},
        {"Caps Lock", 0x40, {}},
        {"Num Lock", 0x20, {}},
        {"Scroll Lock", 0x10, {}},
        {"Insert", 0x80, {}},
        {"Caps Lock and Shift", 0x40, {kLeftShift}},
        {"Num Lock and Shift", 0x20, {kLeftShift}},
        {"Ctrl and Shift", 0, {kCtrl, kLeftShift}},
        {"Alt and Shift", 0, {kAlt, kLeftShift}},
        {"Ctrl and Alt", 0, {kCtrl, kAlt}},
        {"Num Lock and Ctrl", 0x20, {kCtrl}},
        {"Num Lock and Alt", 0x20, {kAlt}},
        {"Caps Lock and Ctrl", 0x40, {kCtrl}},
    };
    for (const ShiftState& s : states) {
        for (uint8_t scan = 0x01; scan <= 0x53; ++scan) {
            // Ctrl+Alt+Del restarts both boards (BiosKeyboardTest.CtrlAltDelRestartsWarm has it).
            if (Departs(s, scan) || (scan == 0x53 && Holds(s, kCtrl) && Holds(s, kAlt))) {
                continue;
            }
            char name[48];
            std::snprintf(name, sizeof name, "%s, scan code %02Xh", s.name, scan);
            SCOPED_TRACE(name);
            own.Reset(s.locks);
            real.Reset(s.locks);
            for (uint8_t key : s.held) {
                own.Key(key, true);
                real.Key(key, true);
            }
            own.Key(kHostKey[scan], true);
            real.Key(kHostKey[scan], true);
            if (real.TypedAnEnhancedWord()) {
                // An enhanced keyboard's word (low byte F0h, or 85h and above): the own BIOS
                // types nothing there, as IBM's tables have no entry.
                EXPECT_EQ(own.Words(), "");
                own.EmptyBuffer();
                real.EmptyBuffer();
            }
            EXPECT_EQ(own.State(), real.State()) << "held";
            own.Key(kHostKey[scan], false);
            real.Key(kHostKey[scan], false);
            for (auto it = s.held.rbegin(); it != s.held.rend(); ++it) {
                own.Key(*it, false);
                real.Key(*it, false);
            }
            EXPECT_EQ(own.State(), real.State()) << "let go";
        }
    }
}

// Key sequences: Alt with keypad digits (the character comes when Alt goes up, taken modulo 256,
// and Space, Shift, Ctrl and the locks typed between the digits leave the number alone), a pause
// that Shift and the locks keep and the next key ends untyped, a full buffer that drops the
// sixteenth key, both Shift keys, and held keys repeating (a lock flips once). After every key
// change the words, pointers and flags are the real XT BIOS's.
TEST(OpenBiosKeyboardTest, KeySequencesLeaveWhatARealXtBiosLeaves) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    KeyBoards boards(bios);
    KeyBoard<QorXtMachine>& own = boards.own;
    KeyBoard<Pc5160Machine>& real = boards.real;
    // A host key and what happens to it: 1 down, 0 up, more: held that many milliseconds.
    struct Step {
        uint8_t key;
        int32_t what;
    };
    struct Case {
        const char* name;
        uint8_t locks;
        std::vector<Step> steps;
    };
    auto tap = [](uint8_t key) { return std::vector<Step>{{key, 1}, {key, 0}}; };
    auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> steps;
        for (const auto& part : parts) {
            steps.insert(steps.end(), part.begin(), part.end());
        }
        return steps;
    };
    const std::vector<Step> altDown = {{kAlt, 1}};
    const std::vector<Step> altUp = {{kAlt, 0}};
    std::vector<Step> sixteen;
    for (char c : std::string("ABCDEFGHIJKLMNOPQ")) {
        const auto t = tap(static_cast<uint8_t>(c));
        sixteen.insert(sixteen.end(), t.begin(), t.end());
    }
    const Case cases[] = {
        {"Alt 2 5 5", 0, join({altDown, tap(0x62), tap(0x65), tap(0x65), altUp})},
        {"Alt 2 5 6", 0, join({altDown, tap(0x62), tap(0x65), tap(0x66), altUp})},
        {"Alt 6 Space 5", 0, join({altDown, tap(0x66), tap(0x20), tap(0x65), altUp})},
        {"Alt 6 Shift 5", 0, join({altDown, tap(0x66), tap(kLeftShift), tap(0x65), altUp})},
        {"Alt 6 Caps Lock 5", 0, join({altDown, tap(0x66), tap(kCapsLock), tap(0x65), altUp})},
        {"Alt 6 Num Lock 5", 0, join({altDown, tap(0x66), tap(kNumLock), tap(0x65), altUp})},
        {"Alt 6 Ctrl 5", 0, join({altDown, tap(0x66), tap(kCtrl), tap(0x65), altUp})},
        {"Ctrl Alt 6 5", 0,
         join({{{kCtrl, 1}, {kAlt, 1}}, tap(0x66), tap(0x65), {{kCtrl, 0}, {kAlt, 0}}})},
        {"Alt 6 5 under Num Lock", 0x20, join({altDown, tap(0x66), tap(0x65), altUp})},
        {"pause kept by Shift and the locks", 0,
         join({{{kCtrl, 1}},
               tap(kNumLock),
               {{kCtrl, 0}},
               tap(kLeftShift),
               tap(kCapsLock),
               tap(kNumLock),
               tap('A'),
               tap('B')})},
        {"pause ended by Alt with a digit", 0,
         join({{{kCtrl, 1}},
               tap(kNumLock),
               {{kCtrl, 0}},
               altDown,
               tap(0x66),
               tap(0x65),
               altUp,
               tap('B')})},
        {"sixteen keys", 0, sixteen},
        {"both Shift keys", 0,
         join({{{kLeftShift, 1}, {kRightShift, 1}, {kLeftShift, 0}},
               tap('A'),
               {{kRightShift, 0}},
               tap('A')})},
        {"Caps Lock held", 0, {{kCapsLock, 700}, {'A', 1}, {'A', 0}}},
        {"Num Lock held", 0, {{kNumLock, 700}, {0x67, 1}, {0x67, 0}}},
        {"a letter held", 0, {{'A', 700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        own.Reset(c.locks);
        real.Reset(c.locks);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            for (const bool down : {true, false}) {
                if ((step.what == 0 && down) || (step.what == 1 && !down)) {
                    continue;
                }
                own.Key(step.key, down);
                real.Key(step.key, down);
                if (step.what > 1 && down) {
                    own.board.RunMilliseconds(static_cast<uint32_t>(step.what));
                    real.board.RunMilliseconds(static_cast<uint32_t>(step.what));
                }
            }
            ASSERT_EQ(own.State(), real.State()) << "step " << i;
        }
    }
}

}  // namespace
}  // namespace emu::test
