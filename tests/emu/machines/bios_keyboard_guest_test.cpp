// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard's special keys end to end on the own model: host keys through the XT keyboard and
// IRQ 1 to a guest program that reads INT 16h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "qor_board.h"

namespace emu::test {
namespace {

class BiosKeyboardGuestTest : public ::testing::Test {
protected:
    // Host key codes.
    static constexpr uint8_t kShift = 0xE0;
    static constexpr uint8_t kCtrl = 0xE2;
    static constexpr uint8_t kPadMultiply = 0x6A;
    static constexpr uint8_t kPrintScreen = 0x2C;
    static constexpr uint8_t kNumLock = 0x90;
    static constexpr uint8_t kPause = 0x13;

    // Guest memory: the reader's loop count, the bytes of key words it stored, INT 05h's count.
    static constexpr uint32_t kLoops = 0x680;
    static constexpr uint32_t kStored = 0x682;
    static constexpr uint32_t kPrints = 0x684;
    static constexpr uint32_t kWords = 0x700;
    static constexpr uint32_t kFlags = 0x417;
    static constexpr uint32_t kTicks = 0x46C;

    void SetUp() override {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(300);  // the self test; no disk
        // clang-format off
        Put(0x600, {
            0xFB,                          // STI
            0xFF, 0x06, 0x80, 0x06,        // loop: INC WORD [0680h]
            0xB4, 0x01, 0xCD, 0x16,        // MOV AH,01h; INT 16h
            0x74, 0xF6,                    // JZ loop
            0xB4, 0x00, 0xCD, 0x16,        // MOV AH,00h; INT 16h
            0x8B, 0x1E, 0x82, 0x06,        // MOV BX,[0682h]
            0x89, 0x87, 0x00, 0x07,        // MOV [BX+0700h],AX
            0x83, 0x06, 0x82, 0x06, 0x02,  // ADD WORD [0682h],2
            0xEB, 0xE3,                    // JMP loop
        });
        // INT 05h counts its calls and waits, with interrupts on, for a key in the buffer.
        Put(0x660, {
            0xFE, 0x06, 0x84, 0x06,        // INC BYTE [0684h]
            0xFB,                          // STI
            0xA1, 0x1A, 0x04,              // wait: MOV AX,[041Ah]
            0x3B, 0x06, 0x1C, 0x04,        // CMP AX,[041Ch]
            0x74, 0xF7,                    // JE wait
            0xCF,                          // IRET
        });
        // clang-format on
        Put(kLoops, std::vector<uint8_t>(8, 0));
        Put(0x05 * 4, {0x60, 0x06, 0x00, 0x00});
        X86Cpu8086& cpu = board.Cpu();
        cpu.LoadSegment(&cpu.SS, 0);
        cpu.ESP = 0x7000;
        cpu.LoadDataSegment(&cpu.DS, 0, false);
        cpu.LoadSegment(&cpu.CS, 0);
        cpu.EIP = 0x600;
        cpu.InvalidateCodeWindow();
        board.RunMilliseconds(50);
    }
    void Put(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(board.machine.memory->RamBase() + address, bytes.data(), bytes.size());
    }
    // Presses the keys in order and lets them go in the reverse order.
    void Chord(std::initializer_list<uint8_t> keys) {
        for (uint8_t key : keys) {
            board.machine.ForwardKey(key, true);
            board.RunMilliseconds(30);
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            board.machine.ForwardKey(*it, false);
            board.RunMilliseconds(30);
        }
    }
    // The key words the guest has read, in order, and forgets them.
    std::vector<uint16_t> TakeWords() {
        std::vector<uint16_t> words;
        for (uint32_t i = 0; i < board.Ram16(kStored); i += 2) {
            words.push_back(board.Ram16(kWords + i));
        }
        Put(kStored, {0, 0});
        return words;
    }

    QorBoard board;
};

using GuestKeyWords = std::vector<uint16_t>;

// Shift with PrtSc prints the screen through INT 05h, as the IBM BIOS does; it once typed '*'.
// The interrupt has ended when INT 05h runs, so that a handler that waits for a key gets one.
TEST_F(BiosKeyboardGuestTest, ShiftWithPrtScCallsInt05) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        uint8_t prints;
        GuestKeyWords words;
    };
    const Case cases[] = {
        {"Shift keypad *", {kShift, kPadMultiply}, 1, {0x1E61}},
        {"Shift Print Screen", {kShift, kPrintScreen}, 1, {0x1E61}},
        {"keypad *", {kPadMultiply}, 0, {0x372A, 0x1E61}},
        {"Ctrl PrtSc", {kCtrl, kPrintScreen}, 0, {0x7200, 0x1E61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(kPrints, {0});
        Chord(c.keys);
        EXPECT_EQ(board.Ram8(kPrints), c.prints);
        // INT 05h returns once 'a' is in the buffer, and the reader takes it.
        Chord({'A'});
        board.RunMilliseconds(30);
        EXPECT_EQ(TakeWords(), c.words);
    }
}

// Ctrl with Num Lock pauses the program until the next key, which is not typed; the clock goes
// on meanwhile, and Shift does not end the pause. It once only flipped Num Lock.
TEST_F(BiosKeyboardGuestTest, CtrlWithNumLockPausesUntilTheNextKey) {
    // The stub as a machine saved by an earlier build holds it, ending at its IRET.
    Put(0xFE987 + BiosX86::kKeyboardStubPause, std::vector<uint8_t>(19, 0));
    const uint8_t locks = board.Ram8(kFlags) & 0x70;
    Chord({kCtrl, kNumLock});
    const uint16_t loops = board.Ram16(kLoops);
    const uint16_t ticks = board.Ram16(kTicks);
    Chord({kShift});
    board.RunMilliseconds(200);
    EXPECT_EQ(board.Ram16(kLoops), loops);
    EXPECT_NE(board.Ram16(kTicks), ticks);
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x08, 0x08);
    EXPECT_EQ(board.Ram8(kFlags) & 0x70, locks);
    Chord({'A'});
    EXPECT_NE(board.Ram16(kLoops), loops);
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x08, 0);
    Chord({'B'});
    EXPECT_EQ(TakeWords(), (GuestKeyWords{0x3062}));
    // The host's Pause key is SysReq to this keyboard: it leaves no pause behind, and the key
    // after it is typed.
    Chord({kPause});
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x0C, 0);
    Chord({'A'});
    EXPECT_EQ(TakeWords(), (GuestKeyWords{0x1E61}));
}

}  // namespace
}  // namespace emu::test
