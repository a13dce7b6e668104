// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard's special keys end to end, on the own model and under the open XT BIOS: host keys
// through the XT keyboard and IRQ 1 to a guest program that reads INT 16h.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/image_test_support.h"
#include "emu/machines/xt_models.h"
#include "support/shared_material.h"
#include "tests/emu/machines/qor_board.h"
#include "tests/emu/machines/rom_test_support.h"

namespace emu::test {
namespace {

// A program that counts its loops and reads every key through INT 16h into a list, planted past
// the power-on of the board's BIOS, with an INT 05h that counts its calls and waits, with
// interrupts on, for a key in the buffer.
template <typename Model>
class KeyReader {
public:
    // Host key codes.
    static constexpr uint8_t kShift = 0xE0;
    static constexpr uint8_t kCtrl = 0xE2;
    static constexpr uint8_t kPadMultiply = 0x6A;
    static constexpr uint8_t kPrintScreen = 0x2C;
    static constexpr uint8_t kNumLock = 0x90;
    static constexpr uint8_t kPause = 0x13;

    // Guest memory: the loop count, the bytes of key words stored, INT 05h's count.
    static constexpr uint32_t kLoops = 0x680;
    static constexpr uint32_t kStored = 0x682;
    static constexpr uint32_t kPrints = 0x684;
    static constexpr uint32_t kWords = 0x700;
    static constexpr uint32_t kFlags = 0x417;
    static constexpr uint32_t kTicks = 0x46C;
    static constexpr uint32_t kBreakFlag = 0x471;

    // Past the power-on, which finds no disk to boot.
    void Start(uint32_t powerOnMs) {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(powerOnMs);
        // clang-format off
        board.Put(0x600, {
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
        board.Put(0x660, {
            0xFE, 0x06, 0x84, 0x06,        // INC BYTE [0684h]
            0xFB,                          // STI
            0xA1, 0x1A, 0x04,              // wait: MOV AX,[041Ah]
            0x3B, 0x06, 0x1C, 0x04,        // CMP AX,[041Ch]
            0x74, 0xF7,                    // JE wait
            0xCF,                          // IRET
        });
        // clang-format on
        board.Put(kLoops, std::vector<uint8_t>(8, 0));
        board.Put(0x05 * 4, {0x60, 0x06, 0x00, 0x00});
        X86Cpu8086& cpu = board.Cpu();
        cpu.LoadSegment(&cpu.SS, 0);
        cpu.ESP = 0x7000;
        cpu.LoadDataSegment(&cpu.DS, 0, false);
        JumpTo(cpu, 0, 0x600);
        board.RunMilliseconds(50);
    }
    // The key words the program has read, in order, and forgets them.
    std::vector<uint16_t> TakeWords() {
        std::vector<uint16_t> words;
        for (uint32_t i = 0; i < board.Ram16(kStored); i += 2) {
            words.push_back(board.Ram16(kWords + i));
        }
        board.Put(kStored, {0, 0});
        return words;
    }
    // Whether the program stands still for 100 ms while the clock goes on.
    bool Paused() {
        const uint16_t loops = board.Ram16(kLoops);
        const uint16_t ticks = board.Ram16(kTicks);
        board.RunMilliseconds(100);
        return board.Ram16(kLoops) == loops && board.Ram16(kTicks) != ticks;
    }

    XtBoard<Model> board;
};

class BiosKeyboardGuestTest : public ::testing::Test, public KeyReader<QorXtMachine> {
protected:
    void SetUp() override { Start(300); }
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
        board.Put(kPrints, {0});
        board.Chord(c.keys);
        EXPECT_EQ(board.Ram8(kPrints), c.prints);
        // INT 05h returns once 'a' is in the buffer, and the reader takes it.
        board.Chord({'A'});
        board.RunMilliseconds(30);
        EXPECT_EQ(TakeWords(), c.words);
    }
}

// Ctrl with Num Lock pauses the program until the next key, which is not typed; the clock goes
// on meanwhile, and Shift does not end the pause. It once only flipped Num Lock.
TEST_F(BiosKeyboardGuestTest, CtrlWithNumLockPausesUntilTheNextKey) {
    // The stub as a machine saved by an earlier build holds it, ending at its IRET.
    board.Put(0xFE987 + BiosX86::kKeyboardStubPause, std::vector<uint8_t>(19, 0));
    const uint8_t locks = board.Ram8(kFlags) & 0x70;
    board.Chord({kCtrl, kNumLock});
    board.Chord({kShift});
    EXPECT_TRUE(Paused());
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x08, 0x08);
    EXPECT_EQ(board.Ram8(kFlags) & 0x70, locks);
    board.Chord({'A'});
    EXPECT_FALSE(Paused());
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x08, 0);
    board.Chord({'B'});
    EXPECT_EQ(TakeWords(), (GuestKeyWords{0x3062}));
    // The host's Pause key pauses too, and with Ctrl it is Break.
    board.Chord({kPause});
    EXPECT_TRUE(Paused());
    board.Chord({'A'});
    EXPECT_FALSE(Paused());
    board.Chord({kCtrl, kPause});
    EXPECT_EQ(board.Ram8(kBreakFlag) & 0x80, 0x80);
    EXPECT_EQ(TakeWords(), (GuestKeyWords{0x0000}));
    EXPECT_EQ(board.Ram8(kFlags) & 0x70, locks);
}

// A pause turns the colour card's display back on with the mode setting kept at 0040:0065, as
// the IBM BIOS does, so that a program paused while it had the display off (as programs turn it
// off while they write to the card) shows its screen until the key that ends the pause; in the
// monochrome mode 07h the colour card's port is left alone. The display once stayed dark.
TEST_F(BiosKeyboardGuestTest, APauseTurnsTheColourDisplayBackOn) {
    struct Case {
        const char* name;
        uint8_t mode;     // 0040:0049
        uint8_t setting;  // 0040:0065
        uint8_t written;  // what the program wrote to 3D8h
        uint8_t duringPause;
    };
    const Case cases[] = {
        {"80x25 text, display off", 0x03, 0x29, 0x21, 0x29},
        {"320x200 graphics, display off", 0x04, 0x2A, 0x22, 0x2A},
        {"80x25 text, display on", 0x03, 0x29, 0x29, 0x29},
        {"monochrome mode", 0x07, 0x29, 0x21, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t mode = board.Ram8(0x449);
        const uint8_t setting = board.Ram8(0x465);
        board.Put(0x449, {c.mode});
        board.Put(0x465, {c.setting});
        board.machine.cga->WriteMode(c.written);
        board.Chord({kCtrl, kNumLock});
        EXPECT_TRUE(Paused());
        EXPECT_EQ(board.machine.cga->ModeRegister, c.duringPause);
        board.Chord({'A'});
        EXPECT_FALSE(Paused());
        board.Put(0x449, {mode});
        board.Put(0x465, {setting});
        board.machine.cga->WriteMode(setting);
    }
    EXPECT_EQ(TakeWords(), GuestKeyWords{});
}

// A machine saved by an earlier build holds the stub without the pause, and that build flipped
// bit 3 of 0418h, the pause flag now, at every release of SysReq, the key its host Pause key sent.
// It never paused: the next key is typed, not taken for the key that ends a pause.
TEST_F(BiosKeyboardGuestTest, AnEarlierBuildsSysReqBitIsNoPause) {
    board.Put(0xFE987 + BiosX86::kKeyboardStubPause, std::vector<uint8_t>(19, 0));
    board.Put(kFlags + 1, {static_cast<uint8_t>(board.Ram8(kFlags + 1) | 0x08)});
    board.Chord({'A'});
    EXPECT_EQ(TakeWords(), (GuestKeyWords{0x1E61}));
    EXPECT_EQ(board.Ram8(kFlags + 1) & 0x08, 0);
    // The stub has its pause now, and Ctrl with Num Lock pauses until the next key.
    board.Chord({kCtrl, kNumLock});
    EXPECT_TRUE(Paused());
    board.Chord({'A'});
    EXPECT_FALSE(Paused());
    EXPECT_EQ(TakeWords(), GuestKeyWords{});
}

// The open XT BIOS pauses on the host's Pause key, as on Ctrl with Num Lock, until the next key,
// and takes Ctrl with it for Break, which it tells from Scroll Lock by the E0h prefix.
TEST(BiosKeyboardGuestOpenBiosTest, PauseKeyPausesAndBreaksTheProgram) {
    QDE_SHARED_PATH(bios, test_support::kOpenBios);
    RomFolders folders;
    folders.Write("5150 or 5160 _ 27128 _ 16KB.bin", test_support::ReadFileBytes(bios));
    using Reader = KeyReader<Pc5160Machine>;
    Reader reader;
    reader.board.machine.subModel = 0x18;
    reader.Start(3000);
    reader.board.Chord({'A'});
    ASSERT_EQ(reader.TakeWords(), (GuestKeyWords{0x1E61}));
    for (const std::initializer_list<uint8_t> keys :
         {std::initializer_list<uint8_t>{Reader::kPause}, {Reader::kCtrl, Reader::kNumLock}}) {
        reader.board.Chord(keys);
        EXPECT_TRUE(reader.Paused());
        reader.board.Chord({'A'});
        EXPECT_FALSE(reader.Paused());
        reader.board.Chord({'B'});
        EXPECT_EQ(reader.TakeWords(), (GuestKeyWords{0x3062}));
    }
    const uint8_t scrollLock = reader.board.Ram8(Reader::kFlags) & 0x10;
    reader.board.Chord({Reader::kCtrl, Reader::kPause});
    EXPECT_EQ(reader.board.Ram8(Reader::kBreakFlag) & 0x80, 0x80);
    EXPECT_EQ(reader.board.Ram8(Reader::kFlags) & 0x10, scrollLock);
}

}  // namespace
}  // namespace emu::test
