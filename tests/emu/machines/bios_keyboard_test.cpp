// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard services: IRQ 1's flags, translation and type-ahead ring, INT 16h, and INT 15h on
// the AT class. The scan codes are handed in AL with the carry set, as the IRQ 1 stub does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

#include "bios_test_support.h"

namespace emu::test {
namespace {

constexpr uint32_t kFlags = 0x417;
constexpr uint32_t kHead = 0x41A;
constexpr uint32_t kTail = 0x41C;

class BiosKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(board.BootOwnModel()); }

    // No key down, no lock on, the ring empty.
    void ClearKeyboard() {
        PutWord(kFlags, 0);
        PutWord(kHead, 0x041E);
        PutWord(kTail, 0x041E);
    }
    void PutWord(uint32_t address, uint16_t value) {
        board.Put(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    bool Irq1(uint8_t code) {
        X86Cpu8086& cpu = *board.cpu;
        cpu.EAX = 0x4F00u | code;
        cpu.EFLAGS |= Flag::kCF;
        return board.bios->HandleInt09(0x09, &cpu);
    }
    void Press(std::initializer_list<uint8_t> codes) {
        for (uint8_t code : codes) {
            Irq1(code);
        }
    }
    // INT 16h with AH = function; answers the handler's result.
    bool Int16(uint8_t function, uint16_t ax = 0x1234) {
        board.cpu->EAX = (uint32_t{function} << 8) | (ax & 0xFF);
        return board.bios->HandleInt16(0x16, board.cpu);
    }
    // The oldest key word, taken from the ring; 0 when it is empty.
    uint16_t TakeKey() {
        if (board.Word(kHead) == board.Word(kTail)) {
            return 0;
        }
        Int16(0x00);
        return board.cpu->AX();
    }

    BiosBoard board;
};

TEST_F(BiosKeyboardTest, KeysTranslateByShiftLockAndControlState) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> codes;
        uint16_t word;
    };
    // 2Ah left Shift, 3Ah Caps Lock, 45h Num Lock, 1Dh Ctrl, 38h Alt.
    const Case cases[] = {
        {"a", {0x1E}, 0x1E61},
        {"Shift a", {0x2A, 0x1E}, 0x1E41},
        {"Caps Lock a", {0x3A, 0xBA, 0x1E}, 0x1E41},
        {"Caps Lock Shift a", {0x3A, 0xBA, 0x2A, 0x1E}, 0x1E61},
        {"Caps Lock 1", {0x3A, 0xBA, 0x02}, 0x0231},
        {"Shift 1", {0x2A, 0x02}, 0x0221},
        {"keypad 4", {0x4B}, 0x4B00},
        {"Num Lock keypad 4", {0x45, 0xC5, 0x4B}, 0x4B34},
        // Shift takes the keypad back from its digits under Num Lock, and leaves the cursor keys
        // (which the host's arrow keys send too) as they are without it.
        {"Num Lock Shift keypad 4", {0x45, 0xC5, 0x2A, 0x4B}, 0x4B00},
        {"Num Lock Shift Del", {0x45, 0xC5, 0x2A, 0x53}, 0x5300},
        {"Shift keypad 4", {0x2A, 0x4B}, 0x4B00},
        {"Shift grey +", {0x2A, 0x4E}, 0x4E2B},
        // Ctrl gives the keypad's Ctrl code alone, whatever Num Lock says.
        {"Ctrl End", {0x1D, 0x4F}, 0x7500},
        {"Num Lock Ctrl End", {0x45, 0xC5, 0x1D, 0x4F}, 0x7500},
        {"Num Lock Ctrl Home", {0x45, 0xC5, 0x1D, 0x47}, 0x7700},
        {"Ctrl PgDn", {0x1D, 0x51}, 0x7600},
        {"Ctrl c", {0x1D, 0x2E}, 0x2E03},
        {"Ctrl 2", {0x1D, 0x03}, 0x0300},
        {"Ctrl 6", {0x1D, 0x07}, 0x071E},
        {"Ctrl PrtSc", {0x1D, 0x37}, 0x7200},
        {"Ctrl Esc", {0x1D, 0x01}, 0x011B},
        {"Ctrl Space", {0x1D, 0x39}, 0x3920},
        {"Alt 1", {0x38, 0x02}, 0x7800},
        {"Alt 9", {0x38, 0x0A}, 0x8000},
        {"Alt 0", {0x38, 0x0B}, 0x8100},
        {"Alt Space", {0x38, 0x39}, 0x3920},
        // With Ctrl and Alt both down the Alt word is typed.
        {"Ctrl Alt a", {0x1D, 0x38, 0x1E}, 0x1E00},
        {"Ctrl Alt F1", {0x1D, 0x38, 0x3B}, 0x6800},
        // A key without a word of its own under Ctrl or Alt types nothing, as on the IBM BIOS;
        // these once typed their plain words.
        {"Ctrl 1", {0x1D, 0x02}, 0},
        {"Ctrl ;", {0x1D, 0x27}, 0},
        {"Ctrl Tab", {0x1D, 0x0F}, 0},
        {"Ctrl Up", {0x1D, 0x48}, 0},
        {"Num Lock Ctrl keypad 5", {0x45, 0xC5, 0x1D, 0x4C}, 0},
        {"Ctrl grey -", {0x1D, 0x4A}, 0},
        {"Ctrl Ins", {0x1D, 0x52}, 0},
        {"Ctrl Del", {0x1D, 0x53}, 0},
        {"Alt Esc", {0x38, 0x01}, 0},
        {"Alt Tab", {0x38, 0x0F}, 0},
        {"Alt Backspace", {0x38, 0x0E}, 0},
        {"Alt Enter", {0x38, 0x1C}, 0},
        {"Alt [", {0x38, 0x1A}, 0},
        {"Alt /", {0x38, 0x35}, 0},
        {"Alt PrtSc", {0x38, 0x37}, 0},
        {"Alt grey +", {0x38, 0x4E}, 0},
        // The keypad's 5 is a digit or nothing: it has no cursor word.
        {"keypad 5", {0x4C}, 0},
        {"Num Lock keypad 5", {0x45, 0xC5, 0x4C}, 0x4C35},
        {"Shift F1", {0x2A, 0x3B}, 0x5400},
        {"E0 prefix", {0xE0, 0x48}, 0x4800},
        {"Enter", {0x1C}, 0x1C0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearKeyboard();
        Press(c.codes);
        EXPECT_EQ(TakeKey(), c.word);
        EXPECT_EQ(TakeKey(), 0);
    }
}

// The locks and Insert flip on their first make code, as on the IBM BIOS, and not again while
// the key repeats; they once flipped on the release, so a letter typed with Caps Lock still
// down came in the wrong case.
TEST_F(BiosKeyboardTest, LocksFlipOnTheirFirstMakeAndBreakCodesStoreNothing) {
    Press({0x3A, 0x3A, 0x3A});
    EXPECT_EQ(board.Byte(kFlags) & 0x40, 0x40);
    EXPECT_EQ(board.Byte(kFlags + 1) & 0x40, 0x40);  // Caps Lock down
    Press({0x1E});
    EXPECT_EQ(TakeKey(), 0x1E41);
    Press({0xBA});
    EXPECT_EQ(board.Byte(kFlags) & 0x40, 0x40);
    EXPECT_EQ(board.Byte(kFlags + 1) & 0x40, 0);
    Press({0x3A, 0xBA});
    EXPECT_EQ(board.Byte(kFlags) & 0x40, 0);
    Press({0x9E, 0xAA});
    EXPECT_EQ(TakeKey(), 0);
    // A code without a key word stores nothing and reports it.
    EXPECT_FALSE(Irq1(0x54));
    // SysReq is held while it is down and sets no pause flag.
    EXPECT_EQ(board.Byte(kFlags + 1) & 0x0C, 0x04);
    Irq1(0xD4);
    EXPECT_EQ(board.Byte(kFlags + 1) & 0x0C, 0x00);
    EXPECT_FALSE(Irq1(0x60));
    EXPECT_EQ(TakeKey(), 0);
}

// With Ctrl down the locks and Insert are keys of their own and flip nothing; Alt leaves the
// locks flipping. Insert flips only where Ins is the Insert key, not where it types 0.
TEST_F(BiosKeyboardTest, CtrlAndTheKeypadsDigitsLeaveTheLocksAndInsert) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> codes;
        uint8_t flags;  // 0417h afterwards
        uint16_t word;
    };
    // 1Dh Ctrl, 38h Alt, 2Ah left Shift, 3Ah Caps Lock, 45h Num Lock, 46h Scroll Lock, 52h Ins.
    const Case cases[] = {
        {"Ctrl Caps Lock", {0x1D, 0x3A, 0xBA, 0x9D}, 0x00, 0},
        {"Ctrl Alt Num Lock", {0x1D, 0x38, 0x45, 0xC5, 0xB8, 0x9D}, 0x00, 0},
        {"Ctrl Alt Scroll Lock", {0x1D, 0x38, 0x46, 0xC6, 0xB8, 0x9D}, 0x00, 0},
        {"Ctrl Ins", {0x1D, 0x52, 0xD2, 0x9D}, 0x00, 0},
        {"Alt Caps Lock", {0x38, 0x3A, 0xBA, 0xB8}, 0x40, 0},
        {"Ins", {0x52, 0xD2}, 0x80, 0x5200},
        {"Num Lock Ins", {0x45, 0xC5, 0x52, 0xD2}, 0x20, 0x5230},
        {"Num Lock Shift Ins", {0x45, 0xC5, 0x2A, 0x52, 0xD2, 0xAA}, 0xA0, 0x5200},
        // Held, the Insert key types its word once, at the make that flips Insert, as on the
        // IBM BIOS: a program that keeps its own insert mode by the words sees one press.
        {"Ins repeats", {0x52, 0x52, 0x52, 0xD2}, 0x80, 0x5200},
        {"Num Lock Shift Ins repeats", {0x45, 0xC5, 0x2A, 0x52, 0x52, 0xD2, 0xAA}, 0xA0, 0x5200},
        {"Caps Lock repeats", {0x3A, 0x3A, 0xBA}, 0x40, 0},
        // Ctrl let go while Caps Lock repeats: the next make flips it.
        {"Ctrl Caps Lock, Ctrl up, it repeats", {0x1D, 0x3A, 0x9D, 0x3A, 0x3A, 0xBA}, 0x40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearKeyboard();
        Press(c.codes);
        EXPECT_EQ(board.Byte(kFlags), c.flags);
        EXPECT_EQ(board.Byte(kFlags + 1) & 0xF0, 0);
        EXPECT_EQ(TakeKey(), c.word);
        EXPECT_EQ(TakeKey(), 0);
    }
    // Where Ins types the keypad's 0 it repeats as any digit does.
    ClearKeyboard();
    Press({0x45, 0xC5, 0x52, 0x52, 0xD2});
    EXPECT_EQ(TakeKey(), 0x5230);
    EXPECT_EQ(TakeKey(), 0x5230);
    EXPECT_EQ(board.Byte(kFlags), 0x20);
    // Ins let go while Alt is down is up: the next Ins flips Insert again.
    ClearKeyboard();
    Press({0x52, 0x38, 0xD2, 0xB8});
    EXPECT_EQ(board.Byte(kFlags + 1) & 0x80, 0);
    Press({0x52, 0xD2});
    EXPECT_EQ(board.Byte(kFlags) & 0x80, 0);
}

// Ctrl and Alt once also cleared Scroll Lock and Num Lock.
TEST_F(BiosKeyboardTest, CtrlAndAltLeaveTheLockStates) {
    Press({0x46, 0xC6, 0x45, 0xC5});
    ASSERT_EQ(board.Byte(kFlags) & 0x30, 0x30);
    Press({0x1D, 0x9D, 0x38, 0xB8});
    EXPECT_EQ(board.Byte(kFlags), 0x30);
}

// Alt with the keypad digits builds a character code that Alt's release types (scan code 0),
// Ctrl or no Ctrl, the code taken modulo 256; the keypad's Del is no digit: with Alt it types
// nothing and, as any other key but Space and the shift keys, starts the number afresh.
TEST_F(BiosKeyboardTest, AltWithKeypadDigitsTypesTheCode) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> codes;
        uint16_t first;
        uint16_t second;
    };
    // 38h/B8h Alt, 1Dh Ctrl, 4Dh keypad 6, 4Ch keypad 5, 51h keypad 3, 52h keypad 0, 53h Del,
    // 1Eh a, 39h Space, 2Ah left Shift, 45h Num Lock, 3Ah Caps Lock.
    const Case cases[] = {
        {"Alt 6 5", {0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, 0x0041, 0},
        {"Ctrl Alt 6 5", {0x1D, 0x38, 0x4D, 0xCD, 0x4C, 0xCC, 0x9D, 0xB8}, 0x0041, 0},
        {"Alt 3 0 0", {0x38, 0x51, 0xD1, 0x52, 0xD2, 0x52, 0xD2, 0xB8}, 0x002C, 0},
        {"Alt Del", {0x38, 0x53, 0xD3, 0xB8}, 0, 0},
        {"Alt 6 Del", {0x38, 0x4D, 0xCD, 0x53, 0xD3, 0xB8}, 0, 0},
        {"Alt Del 6 5", {0x38, 0x53, 0xD3, 0x4D, 0xCD, 0x4C, 0xCC, 0xB8}, 0x0041, 0},
        {"Alt 6 a 5", {0x38, 0x4D, 0xCD, 0x1E, 0x9E, 0x4C, 0xCC, 0xB8}, 0x1E00, 0x0005},
        {"Alt 6 Space 5", {0x38, 0x4D, 0xCD, 0x39, 0xB9, 0x4C, 0xCC, 0xB8}, 0x3920, 0x0041},
        {"Alt 6 Shift 5", {0x38, 0x4D, 0xCD, 0x2A, 0x4C, 0xCC, 0xAA, 0xB8}, 0x0041, 0},
        // Ctrl and the locks are shift keys too, the locks only without Ctrl.
        {"Alt 6 Ctrl 5", {0x38, 0x4D, 0xCD, 0x1D, 0x4C, 0xCC, 0x9D, 0xB8}, 0x0041, 0},
        {"Alt 6 Num Lock 5", {0x38, 0x4D, 0xCD, 0x45, 0xC5, 0x4C, 0xCC, 0xB8}, 0x0041, 0},
        {"Ctrl Alt 6 Caps Lock 5",
         {0x1D, 0x38, 0x4D, 0xCD, 0x3A, 0xBA, 0x4C, 0xCC, 0x9D, 0xB8},
         0x0005,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearKeyboard();
        board.Put(0x419, {0});
        Press(c.codes);
        EXPECT_EQ(TakeKey(), c.first);
        EXPECT_EQ(TakeKey(), c.second);
        EXPECT_EQ(TakeKey(), 0);
    }
}

// Ctrl with Scroll Lock is Break: it once only flipped Scroll Lock, so a program's INT 1Bh
// handler never heard of it.
TEST_F(BiosKeyboardTest, CtrlScrollLockIsBreak) {
    // INT 1Bh handler at 0000:0700: INC BYTE [0680h]; IRET.
    board.Put(0x700, {0xFE, 0x06, 0x80, 0x06, 0xCF});
    board.SetVector(0x1B, 0x0000, 0x0700);
    board.Put(0x680, {0x00});
    board.Put(0x600, {0x90, 0xEB, 0xFE});  // NOP; JMP $
    board.cpu->LoadSegment(&board.cpu->SS, 0);
    board.cpu->ESP = 0x7000;
    board.cpu->LoadDataSegment(&board.cpu->DS, 0, false);
    board.Jump(0x0000, 0x0600);
    Press({0x1E, 0x30});
    Press({0x1D, 0x46});
    EXPECT_EQ(board.cpu->CS.base + board.cpu->IP(), 0x700u);
    ASSERT_TRUE(board.RunUntil(0x600, 10));
    EXPECT_EQ(board.Byte(0x680), 1);
    EXPECT_EQ(board.Byte(0x471) & 0x80, 0x80);
    Press({0xC6, 0x9D});
    EXPECT_EQ(board.Byte(kFlags) & 0x10, 0);  // Scroll Lock stays off
    // The keys typed before are gone; the break key word 0000h waits alone.
    EXPECT_TRUE(Int16(0x01));
    EXPECT_FALSE(board.cpu->IsFlagSet(Flag::kZF));
    EXPECT_EQ(board.cpu->AX(), 0x0000);
    Int16(0x00);
    EXPECT_EQ(board.Word(kHead), board.Word(kTail));
    // Without Ctrl, Scroll Lock is a lock again.
    Press({0x46, 0xC6});
    EXPECT_EQ(board.Byte(kFlags) & 0x10, 0x10);
    EXPECT_EQ(board.Byte(0x680), 1);
}

// Ctrl-Alt-Del restarts the machine warm: the reset flag says 1234h and the self test runs again.
// It once gave the program the Del key.
TEST_F(BiosKeyboardTest, CtrlAltDelRestartsWarm) {
    board.bios->ReplantStubs();
    board.Put(0x600, {0xEB, 0xFE});  // JMP $
    board.Jump(0x0000, 0x0600);
    board.SetVector(0x08, 0x0070, 0x000F);
    Press({0x1D, 0x38, 0x53});
    EXPECT_EQ(board.cpu->CS.base + board.cpu->IP(), 0xFFFF0u);
    EXPECT_EQ(board.Word(kHead), board.Word(kTail));
    EXPECT_EQ(board.Word(0x472), 0x1234);
    ASSERT_TRUE(board.RunUntil(0xFE062, 100));  // the reset code's INT 19h
    EXPECT_EQ(board.Word(0x472), 0x1234);
    EXPECT_EQ(board.VectorEntry(0x08), 0xF000FEA5u);
    EXPECT_EQ(board.Byte(kFlags), 0x00);
}

TEST_F(BiosKeyboardTest, FullRingDropsTheKeyAndTheTailWraps) {
    PutWord(kHead, 0x041E);
    PutWord(kTail, 0x043C);
    Press({0x1E});
    EXPECT_EQ(board.Word(kTail), 0x043C);
    EXPECT_EQ(board.Word(0x43C), 0x0000);
    PutWord(kHead, 0x0420);
    Press({0x1E});
    EXPECT_EQ(board.Word(0x43C), 0x1E61);
    EXPECT_EQ(board.Word(kTail), 0x041E);
}

// A guest that resets the ring in the IBM form (offsets in segment 0040h) once made IRQ 1 write
// its keys into the interrupt vector table.
TEST_F(BiosKeyboardTest, RingPointersAsOffsetsStayInTheRing) {
    const std::vector<uint8_t> table = board.Bytes(0, 0x40);
    PutWord(kHead, 0x001E);
    PutWord(kTail, 0x001E);
    Press({0x1E, 0x30});
    EXPECT_EQ(board.Bytes(0, 0x40), table);
    EXPECT_EQ(board.Word(0x41E), 0x1E61);
    EXPECT_EQ(board.Word(0x420), 0x3062);
    // The pointers keep the form the guest gave them.
    EXPECT_EQ(board.Word(kTail), 0x0022);
    EXPECT_EQ(TakeKey(), 0x1E61);
    EXPECT_EQ(board.Word(kHead), 0x0020);
    EXPECT_EQ(TakeKey(), 0x3062);
    EXPECT_EQ(TakeKey(), 0);
    // At the end of the ring the offset form wraps to its start.
    PutWord(kHead, 0x003C);
    PutWord(kTail, 0x003C);
    Press({0x1E});
    EXPECT_EQ(board.Word(0x43C), 0x1E61);
    EXPECT_EQ(board.Word(kTail), 0x001E);
}

TEST_F(BiosKeyboardTest, RingPointersOutsideTheRingAreNeverUsed) {
    for (uint16_t bad : {0x0000, 0x041F, 0x043E, 0x0500, 0x7C00}) {
        SCOPED_TRACE(bad);
        ClearKeyboard();
        PutWord(kTail, bad);
        PutWord(kHead, 0x041E);
        const std::vector<uint8_t> low = board.Bytes(0, 0x8000);
        Press({0x1E});
        EXPECT_TRUE(board.Bytes(0, 0x8000) == low);
        // INT 16h reads nothing through a bad head either.
        PutWord(kHead, bad);
        PutWord(kTail, 0x041E);
        EXPECT_TRUE(Int16(0x01));
        EXPECT_TRUE(board.cpu->IsFlagSet(Flag::kZF));
    }
}

// The head and tail are offsets in segment 0040h, as programs that stuff keys or peek at the next
// one use them: a stuffer that wrote its key at 0040:[tail] once wrote it into DOS's memory and
// never reached INT 16h.
TEST_F(BiosKeyboardTest, ProgramsStuffAndPeekKeysThroughTheDataAreaPointers) {
    board.bios->ReplantStubs();
    // Each run stuffs two key words from guest code, then reads one back through INT 16h AH=00h.
    // clang-format off
    board.Put(0x600, {
        0xB8, 0x40, 0x00,              // MOV AX,0040h
        0x8E, 0xD8,                    // MOV DS,AX
        0xB9, 0x02, 0x00,              // MOV CX,2
        0x8B, 0x1E, 0x1C, 0x00,        // next: MOV BX,[001Ch]
        0xC7, 0x07, 0x61, 0x1E,        // MOV WORD [BX],1E61h
        0x83, 0xC3, 0x02,              // ADD BX,2
        0x3B, 0x1E, 0x82, 0x00,        // CMP BX,[0082h]
        0x75, 0x04,                    // JNE store
        0x8B, 0x1E, 0x80, 0x00,        // MOV BX,[0080h]
        0x89, 0x1E, 0x1C, 0x00,        // store: MOV [001Ch],BX
        0xE2, 0xE5,                    // LOOP next
        0xB4, 0x00,                    // MOV AH,00h
        0xCD, 0x16,                    // INT 16h
        0xEB, 0xFE,                    // JMP $
    });
    // clang-format on
    // The pointers as power-on left them, then both at the last slot.
    for (const uint16_t start : {0x0000, 0x003C}) {
        SCOPED_TRACE(start);
        if (start != 0) {
            PutWord(kHead, start);
            PutWord(kTail, start);
        }
        const std::vector<uint8_t> dos = board.Bytes(0x800, 0x40);
        board.cpu->LoadSegment(&board.cpu->SS, 0);
        board.cpu->ESP = 0x7000;
        board.Jump(0x0000, 0x0600);
        ASSERT_TRUE(board.RunUntil(0x627, 200));
        EXPECT_EQ(board.cpu->AX(), 0x1E61);
        EXPECT_EQ(board.Bytes(0x800, 0x40), dos);
        // One stuffed key still waits, where 0040:[head] finds it.
        EXPECT_EQ(board.Word(0x400 + board.Word(kHead)), 0x1E61);
        EXPECT_EQ(TakeKey(), 0x1E61);
        EXPECT_EQ(TakeKey(), 0);
    }
}

// A program that enlarges the type-ahead buffer moves it with 0040:0080 and 0040:0082 and points
// the head and tail into it. Every key typed was lost there.
TEST_F(BiosKeyboardTest, AMovedBufferHoldsAllItsKeysAndWraps) {
    // 32 slots at 0040:0200-023F.
    PutWord(0x480, 0x0200);
    PutWord(0x482, 0x0240);
    PutWord(kHead, 0x0200);
    PutWord(kTail, 0x0200);
    const uint8_t letters[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                               0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C};
    for (const uint8_t code : letters) {
        Irq1(code);
    }
    EXPECT_EQ(board.Word(kTail), 0x0200 + 2 * sizeof(letters));
    for (const uint8_t code : letters) {
        EXPECT_EQ(TakeKey() >> 8, code);
    }
    EXPECT_EQ(TakeKey(), 0);
    // The last slot is followed by the first; a full buffer drops the key.
    PutWord(kHead, 0x023E);
    PutWord(kTail, 0x023E);
    Press({0x1E, 0x30});
    EXPECT_EQ(board.Word(0x63E), 0x1E61);
    EXPECT_EQ(board.Word(0x600), 0x3062);
    EXPECT_EQ(board.Word(kTail), 0x0202);
    PutWord(kHead, 0x0200);
    PutWord(kTail, 0x023E);
    Press({0x1E});
    EXPECT_EQ(board.Word(kTail), 0x023E);
    // Bounds that hold no buffer (a data area cleared by a program, swapped or odd values) leave
    // the keys in the standard buffer at 001Eh-003Dh.
    struct Case {
        uint16_t start;
        uint16_t end;
    };
    for (const Case& c : {Case{0x0000, 0x0000}, Case{0x003E, 0x001E}, Case{0x001E, 0x0020},
                          Case{0x001E, 0x003D}, Case{0x0000, 0x003E}}) {
        SCOPED_TRACE(c.end);
        ClearKeyboard();
        PutWord(0x480, c.start);
        PutWord(0x482, c.end);
        PutWord(kHead, 0x003C);
        PutWord(kTail, 0x003C);
        Press({0x1E, 0x30});
        EXPECT_EQ(board.Word(0x43C), 0x1E61);
        EXPECT_EQ(board.Word(0x41E), 0x3062);
        EXPECT_EQ(TakeKey(), 0x1E61);
        EXPECT_EQ(TakeKey(), 0x3062);
    }
}

// INT 16h AH=05h puts the caller's key word into the buffer, or answers AL=01h when it is full.
// Unserved, it kept AX, so a caller with AL=00h took the lost key for stored.
TEST_F(BiosKeyboardTest, Int16StoresTheCallersKeyWord) {
    board.cpu->ECX = 0x2E03;
    EXPECT_TRUE(Int16(0x05, 0x0500));
    EXPECT_EQ(board.cpu->AL(), 0x00);
    Press({0x1E});
    EXPECT_EQ(TakeKey(), 0x2E03);
    EXPECT_EQ(TakeKey(), 0x1E61);
    PutWord(kHead, 0x0420);
    PutWord(kTail, 0x041E);
    board.cpu->ECX = 0x3062;
    EXPECT_TRUE(Int16(0x05, 0x0500));
    EXPECT_EQ(board.cpu->AL(), 0x01);
    EXPECT_EQ(board.Word(kTail), 0x041E);
}

TEST_F(BiosKeyboardTest, Int16ChecksReadsAndReportsTheFlags) {
    // The service itself never waits (the stub does that for AH=00h and 10h): called on an empty
    // ring, it leaves AX as it was.
    EXPECT_TRUE(Int16(0x10, 0x1055));
    EXPECT_EQ(board.cpu->AX(), 0x1055);
    EXPECT_TRUE(Int16(0x01));
    EXPECT_TRUE(board.cpu->IsFlagSet(Flag::kZF));
    Press({0x1E, 0x30});
    EXPECT_TRUE(Int16(0x11));
    EXPECT_FALSE(board.cpu->IsFlagSet(Flag::kZF));
    EXPECT_EQ(board.cpu->AX(), 0x1E61);
    EXPECT_EQ(board.Word(kHead), 0x001E);
    EXPECT_TRUE(Int16(0x10));
    EXPECT_EQ(board.cpu->AX(), 0x1E61);
    EXPECT_EQ(board.Word(kHead), 0x0020);
    Press({0x2A});
    EXPECT_TRUE(Int16(0x02));
    EXPECT_EQ(board.cpu->AL(), 0x02);
    EXPECT_FALSE(Int16(0x03));
    EXPECT_FALSE(Int16(0x13));
}

// INT 16h AH=12h answers the extended shift state. Unserved, it left AX=12xxh, which a caller
// read as Alt and Scroll Lock held down for good.
TEST_F(BiosKeyboardTest, Int16ReportsTheExtendedShiftState) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> codes;
        uint16_t ax;
    };
    const Case cases[] = {
        {"nothing down", {}, 0x0000},
        {"Ctrl", {0x1D}, 0x0104},
        {"Alt", {0x38}, 0x0208},
        {"Caps Lock held", {0x3A}, 0x4040},
        {"Caps Lock on", {0x3A, 0xBA}, 0x0040},
        {"Num Lock held, Shift", {0x45, 0x2A}, 0x2022},
        {"Scroll Lock on and held again", {0x46, 0xC6, 0x46}, 0x1000},
        {"SysReq held", {0x54}, 0x8000},
        {"SysReq let go", {0x54, 0xD4}, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearKeyboard();
        Press(c.codes);
        EXPECT_TRUE(Int16(0x12, 0x12FF));
        EXPECT_EQ(board.cpu->AX(), c.ax);
    }
}

// The read and the enhanced read both wait in the guest until a key comes, then return it.
TEST_F(BiosKeyboardTest, Int16ReadsWaitForAKey) {
    for (const uint8_t function : {0x00, 0x10}) {
        SCOPED_TRACE(int{function});
        ClearKeyboard();
        board.bios->ReplantStubs();
        board.Put(0x600, {0xB8, 0x00, function, 0xCD, 0x16, 0xEB, 0xFE});  // MOV AX; INT 16h; JMP $
        board.cpu->LoadSegment(&board.cpu->SS, 0);
        board.cpu->ESP = 0x7000;
        board.Jump(0x0000, 0x0600);
        EXPECT_FALSE(board.RunUntil(0x605, 5000)) << "returned AX=" << std::hex << board.cpu->AX();
        // 'a' typed, with the registers of the waiting guest kept.
        const uint32_t eax = board.cpu->EAX;
        const uint32_t eflags = board.cpu->EFLAGS;
        Press({0x1E});
        board.cpu->EAX = eax;
        board.cpu->EFLAGS = eflags;
        ASSERT_TRUE(board.RunUntil(0x605, 100));
        EXPECT_EQ(board.cpu->AX(), 0x1E61);
        EXPECT_EQ(board.Word(kHead), board.Word(kTail));
    }
}

TEST_F(BiosKeyboardTest, Int15IsRefusedOnThe8086Class) {
    board.cpu->EAX = 0x8800;
    EXPECT_FALSE(board.bios->HandleInt15(0x15, board.cpu));
    EXPECT_EQ(board.cpu->AX(), 0x8800);
}

// The AT system services answer on a processor above the 8086 class.
class BiosAtServicesTest : public BiosKeyboardTest {
protected:
    void SetUp() override {
        BiosKeyboardTest::SetUp();
        board.cpu->modelCode = 0x2000;
    }
    bool Int15(uint16_t ax, uint16_t cx = 0) {
        board.cpu->EAX = ax;
        board.cpu->ECX = cx;
        return board.bios->HandleInt15(0x15, board.cpu);
    }
    bool Carry() const { return board.cpu->IsFlagSet(Flag::kCF); }
};

TEST_F(BiosAtServicesTest, MemorySizesOfAOneMegabyteSpace) {
    EXPECT_TRUE(Int15(0x8800));
    EXPECT_EQ(board.cpu->AX(), 0x0000);
    EXPECT_FALSE(Carry());
    board.cpu->EBX = 0x5555;
    board.cpu->EDX = 0x6666;
    EXPECT_TRUE(Int15(0xE801, 0x7777));
    EXPECT_EQ(board.cpu->AX(), 0);
    EXPECT_EQ(board.cpu->BX(), 0);
    EXPECT_EQ(board.cpu->CX(), 0);
    EXPECT_EQ(board.cpu->DX(), 0);
    EXPECT_FALSE(Carry());
    board.cpu->EBX = 0x5555;
    EXPECT_TRUE(Int15(0xC000));
    EXPECT_EQ(board.cpu->AH(), 0x86);
    EXPECT_EQ(board.cpu->BX(), 0);
    EXPECT_TRUE(Carry());
    EXPECT_TRUE(Int15(0x4F1E));
    EXPECT_EQ(board.cpu->AX(), 0x4F1E);
    EXPECT_TRUE(Carry());
    board.cpu->EFLAGS &= ~Flag::kCF;
    EXPECT_TRUE(Int15(0x2400));
    EXPECT_EQ(board.cpu->AH(), 0x86);
    EXPECT_TRUE(Carry());
}

// The memory map (E820h) and the 32-bit size (E881h) are not served: the caller sees the refusal
// of an unknown function, not a success with the registers it passed in.
TEST_F(BiosAtServicesTest, OtherMemoryQueriesAreRefused) {
    for (const uint16_t ax : {0xE820, 0xE881, 0xE802, 0xE800}) {
        SCOPED_TRACE(ax);
        board.cpu->EFLAGS &= ~Flag::kCF;
        board.cpu->EBX = 0x5555;
        board.cpu->EDX = 0x534D;
        EXPECT_TRUE(Int15(ax, 0x0014));
        EXPECT_EQ(board.cpu->AX(), 0x8600 | (ax & 0xFF));
        EXPECT_TRUE(Carry());
        EXPECT_EQ(board.cpu->BX(), 0x5555);
        EXPECT_EQ(board.cpu->CX(), 0x0014);
    }
}

TEST_F(BiosAtServicesTest, BlockMoveCopiesWordsByTheDescriptorBases) {
    // Descriptor table at 0000:0600: source base 012000h, destination base 013000h.
    board.Put(0x600 + 0x12, {0x00, 0x20, 0x01});
    board.Put(0x600 + 0x1A, {0x00, 0x30, 0x01});
    board.Put(0x12000, {1, 2, 3, 4, 5, 6});
    board.cpu->LoadDataSegment(&board.cpu->ES, 0x0060, false);
    board.cpu->ESI = 0;
    EXPECT_TRUE(Int15(0x8700, 2));
    EXPECT_EQ(board.Bytes(0x13000, 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(board.cpu->AH(), 0x00);
    EXPECT_FALSE(Carry());
    EXPECT_TRUE(board.cpu->IsFlagSet(Flag::kZF));
    // No words: nothing copied, success.
    board.Put(0x13000, {9, 9});
    EXPECT_TRUE(Int15(0x8700, 0));
    EXPECT_EQ(board.Bytes(0x13000, 2), (std::vector<uint8_t>{9, 9}));
    EXPECT_FALSE(Carry());
}

// The AT system services on random calls beside a model of the IBM AT BIOS's answers on a machine
// without extended memory. The block move is followed on a byte model of a 24-bit bus (RAM below
// A0000h and in the colour text window, ROM elsewhere in the first megabyte, nothing above it):
// odd and overlapping bases, moves into the ROM (dropped), across the top of the first megabyte
// and from beyond it. Every register but the answer, and every flag but CF and ZF, comes back as
// the caller had it.
TEST_F(BiosAtServicesTest, RandomCallsFollowAModelOfTheAtServices) {
    X86Cpu8086& cpu = *board.cpu;
    cpu.SetAddressMask(0xFFFFFF);  // the 286's 24 address lines
    std::mt19937 rng(8715);
    auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Random contents, so that a move shows which byte went where.
    std::generate(board.Ram(), board.Ram() + BiosBoard::kAddressSpace,
                  [&rng]() { return static_cast<uint8_t>(rng()); });
    std::vector<uint8_t> bus(board.Ram(), board.Ram() + BiosBoard::kAddressSpace);
    auto writable = [](uint32_t a) { return a < 0xA0000 || (a >= 0xB8000 && a < 0xC0000); };
    auto read = [&bus](uint32_t a) -> uint8_t { return a < bus.size() ? bus[a] : 0xFF; };
    // Bases near the edges that matter, or anywhere on the bus.
    auto base = [&]() -> uint32_t {
        const uint32_t edges[] = {0x20000, 0x9FF00, 0xB7F00, 0xEFF00, 0xFFF00, 0x100000};
        return below(4) == 0 ? below(0x1000000) : edges[below(std::size(edges))] + below(0x200);
    };
    const uint16_t functions[] = {0x4F1E, 0x8700, 0x8700, 0x8700, 0x8800, 0xC000,
                                  0xE801, 0xE820, 0x8600, 0x9000, 0x2401, 0x0000};
    for (int call = 0; call < 300; ++call) {
        const uint16_t ax = functions[below(std::size(functions))] | (below(2) != 0 ? 0 : 0x5A);
        const uint32_t eax = 0xABCD0000u | ax;
        const uint32_t ebx = rng(), edx = rng(), edi = rng();
        uint32_t ecx = rng();
        const auto es = static_cast<uint16_t>(0x100 + below(0x9000));
        const auto si = static_cast<uint16_t>(below(0x10000));
        const uint32_t flags = (rng() & 0x8D5) | 0x202;
        // A destination a byte or a few bytes past a source in RAM sees the words the move has
        // just written.
        const bool overlap = below(4) == 0;
        const uint32_t source = overlap ? below(0x9F000) : base();
        const uint32_t target = overlap ? source + (below(2) != 0 ? 1 : below(8)) : base();
        if ((ax >> 8) == 0x87) {
            // The count is CX: the upper half of ECX is the caller's and moves nothing (kept
            // small, so that a move that counts it still ends).
            ecx = (rng() & 0x000F0000) | (below(8) == 0 ? below(0x8001) : below(600));
            const uint32_t table = es * 16u + si;
            std::vector<uint8_t> gdt(0x30);
            for (uint8_t& b : gdt) {
                b = static_cast<uint8_t>(rng());
            }
            for (uint32_t i = 0; i < 3; ++i) {
                gdt[0x12 + i] = static_cast<uint8_t>(source >> (8 * i));
                gdt[0x1A + i] = static_cast<uint8_t>(target >> (8 * i));
            }
            board.Put(table, gdt);
            std::copy(gdt.begin(), gdt.end(), bus.begin() + table);
        }
        SCOPED_TRACE(::testing::Message()
                     << "call " << call << std::hex << ", AX " << ax << ", CX " << ecx
                     << ", source " << source << ", destination " << target);
        cpu.EAX = eax;
        cpu.EBX = ebx;
        cpu.ECX = ecx;
        cpu.EDX = edx;
        cpu.ESI = si;
        cpu.EDI = edi;
        cpu.LoadDataSegment(&cpu.ES, es, false);
        cpu.EFLAGS = flags;
        ASSERT_TRUE(board.bios->HandleInt15(0x15, &cpu));

        uint32_t wantEax = (eax & 0xFFFF00FF) | 0x8600;
        uint32_t wantEbx = ebx, wantEcx = ecx, wantEdx = edx;
        bool carry = true;
        bool zero = (flags & Flag::kZF) != 0;
        switch (ax >> 8) {
            case 0x4F:  // the key is to be processed
                wantEax = eax;
                break;
            case 0x87:
                // A word at a time: both bytes are read before either is written.
                for (uint32_t i = 0; i < 2 * (ecx & 0xFFFF); i += 2) {
                    const uint8_t word[2] = {read(source + i), read(source + i + 1)};
                    for (uint32_t k = 0; k < 2; ++k) {
                        const uint32_t to = target + i + k;
                        if (to < bus.size() && writable(to)) {
                            bus[to] = word[k];
                        }
                    }
                }
                wantEax = eax & 0xFFFF00FF;
                carry = false;
                zero = true;
                break;
            case 0x88:  // no extended memory
                wantEax = eax & 0xFFFF0000;
                carry = false;
                break;
            case 0xC0:  // no configuration table
                wantEbx = ebx & 0xFFFF0000;
                break;
            case 0xE8:
                if ((ax & 0xFF) == 0x01) {
                    wantEax = eax & 0xFFFF0000;
                    wantEbx = ebx & 0xFFFF0000;
                    wantEcx = ecx & 0xFFFF0000;
                    wantEdx = edx & 0xFFFF0000;
                    carry = false;
                }
                break;
            default:
                break;
        }
        const uint32_t wantFlags =
            (flags & ~(Flag::kCF | Flag::kZF)) | (carry ? Flag::kCF : 0) | (zero ? Flag::kZF : 0);
        EXPECT_EQ(cpu.EAX, wantEax);
        EXPECT_EQ(cpu.EBX, wantEbx);
        EXPECT_EQ(cpu.ECX, wantEcx);
        EXPECT_EQ(cpu.EDX, wantEdx);
        EXPECT_EQ(cpu.ESI, si);
        EXPECT_EQ(cpu.EDI, edi);
        EXPECT_EQ(cpu.ES.selector, es);
        EXPECT_EQ(cpu.EFLAGS, wantFlags);
        if (std::memcmp(bus.data(), board.Ram(), bus.size()) != 0) {
            const auto [model, emulator] = std::mismatch(bus.begin(), bus.end(), board.Ram());
            ADD_FAILURE() << "first different byte at " << std::hex << (model - bus.begin()) << ": "
                          << int{*emulator} << ", model " << int{*model};
            std::copy(board.Ram(), board.Ram() + bus.size(), bus.begin());
        }
    }
}

}  // namespace
}  // namespace emu::test
