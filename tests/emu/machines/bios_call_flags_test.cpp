// SPDX-License-Identifier: GPL-2.0-or-later
// What the emulated BIOS's services leave in the caller's registers and flags when guest code
// calls them through their vectors on "Qor PC/XT". The IBM BIOS returns from the video, serial,
// printer and keyboard-read services with IRET, which gives the caller back every flag it had:
// interrupts that were off stay off, and a tracer's trap flag stays on. Only the disk services and
// the key check (INT 13h, INT 16h AH=01h) come back through RETF 2, with interrupts on and their
// answer in CF or ZF.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/emu/machines/qor_board.h"

namespace emu::test {
namespace {

// Every flag a caller can set, the trap flag included.
constexpr uint32_t kCallerFlags = Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF |
                                  Flag::kTF | Flag::kIF | Flag::kDF | Flag::kOF;

// The registers a caller sees after the call.
struct CallRegisters {
    uint16_t ax, bx, cx, dx, si, di, bp, ds, es, sp;
    uint32_t flags;
};

// The board past its power-on (no disk: the processor halts at 0000:7C00), and a caller at
// 0000:0600 that executes INT n and then stands still on a JMP $ at 0000:0602.
class GuestCaller {
public:
    static constexpr uint32_t kReturn = 0x602;

    void Start() {
        ASSERT_TRUE(board.PowerOn());
        board.RunMilliseconds(300);
    }

    // One key (A) waiting in the type-ahead ring, or none.
    void SetRing(bool key) {
        board.Put(0x41A, {0x1E, 0x04, static_cast<uint8_t>(key ? 0x20 : 0x1E), 0x04, 0x41, 0x1E});
    }

    // INT vector with AX-DX given, sentinels in SI, DI, BP, DS and ES, and flags as the caller's
    // FLAGS (IF, DF and TF among them).
    CallRegisters Call(uint8_t vector, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx,
                       uint32_t flags) {
        X86Cpu8086& c = board.Cpu();
        board.Put(0x600, {0xCD, vector, 0xEB, 0xFE});
        c.LoadSegment(&c.SS, 0);
        c.ESP = 0x7000;
        c.LoadDataSegment(&c.DS, 0x1357, false);
        c.LoadDataSegment(&c.ES, 0x2468, false);
        LoadCallRegisters(c, ax, bx, cx, dx);
        c.ESI = 0x5151;
        c.EDI = 0xD1D1;
        c.EBP = 0xB1B1;
        c.EFLAGS = (c.EFLAGS & ~kCallerFlags) | flags;
        JumpTo(c, 0, 0x600);
        EXPECT_TRUE(board.RunUntilAt(kReturn, 100000));
        return {c.AX(),
                c.BX(),
                c.CX(),
                c.DX(),
                c.SI(),
                c.DI(),
                static_cast<uint16_t>(c.EBP),
                c.DS.selector,
                c.ES.selector,
                static_cast<uint16_t>(c.ESP),
                c.EFLAGS & kCallerFlags};
    }

    QorBoard board;
};

// The registers that no service of the table below writes come back as the caller set them.
void ExpectUntouched(const CallRegisters& r) {
    EXPECT_EQ(r.si, 0x5151);
    EXPECT_EQ(r.di, 0xD1D1);
    EXPECT_EQ(r.bp, 0xB1B1);
    EXPECT_EQ(r.ds, 0x1357);
    EXPECT_EQ(r.es, 0x2468);
    EXPECT_EQ(r.sp, 0x7000);
}

// AX-DX and the caller's flags as given, and the other registers untouched.
void ExpectReturned(const CallRegisters& r, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx,
                    uint32_t flags) {
    EXPECT_EQ(r.flags, flags);
    EXPECT_EQ(r.ax, ax);
    EXPECT_EQ(r.bx, bx);
    EXPECT_EQ(r.cx, cx);
    EXPECT_EQ(r.dx, dx);
    ExpectUntouched(r);
}

TEST(BiosCallFlags, ServicesThatReturnByIretKeepEveryFlagOfTheCaller) {
    GuestCaller caller;
    caller.Start();
    struct Case {
        const char* name;
        uint8_t vector;
        uint16_t ax, bx, cx, dx;
        bool key;
        // The documented outputs.
        uint16_t axOut, bxOut, cxOut, dxOut;
    };
    // Run in order: the cursor read finds the place the call before it set.
    // clang-format off
    const Case cases[] = {
        //                                          in: AX  BX      CX      DX           out: AX  BX      CX      DX
        {"INT 10h set cursor",                  0x10, 0x0200, 0x0000, 0x2222, 0x0C22, false, 0x0200, 0x0000, 0x2222, 0x0C22},
        {"INT 10h read cursor",                 0x10, 0x0300, 0x0000, 0x2222, 0x3333, false, 0x0300, 0x0000, 0x0607, 0x0C22},
        {"INT 10h teletype",                    0x10, 0x0E41, 0x0007, 0x2222, 0x3333, false, 0x0E41, 0x0007, 0x2222, 0x3333},
        {"INT 10h read character",              0x10, 0x0800, 0x0000, 0x2222, 0x3333, false, 0x0720, 0x0000, 0x2222, 0x3333},
        {"INT 10h video state",                 0x10, 0x0F00, 0x1111, 0x2222, 0x3333, false, 0x5003, 0x0011, 0x2222, 0x3333},
        {"INT 10h scroll up",                   0x10, 0x0601, 0x0711, 0x0000, 0x184F, false, 0x0601, 0x0711, 0x0000, 0x184F},
        {"INT 10h no such function on the CGA", 0x10, 0x1A00, 0x1111, 0x2222, 0x3333, false, 0x1A00, 0x1111, 0x2222, 0x3333},
        {"INT 14h status",                      0x14, 0x0300, 0x1111, 0x2222, 0x0000, false, 0xFF00, 0x1111, 0x2222, 0x0000},
        {"INT 17h status",                      0x17, 0x0200, 0x1111, 0x2222, 0x0000, false, 0x0200, 0x1111, 0x2222, 0x0000},
        {"INT 16h read key",                    0x16, 0x0000, 0x1111, 0x2222, 0x3333, true,  0x1E41, 0x1111, 0x2222, 0x3333},
        {"INT 16h shift flags",                 0x16, 0x0200, 0x1111, 0x2222, 0x3333, true,  0x0200, 0x1111, 0x2222, 0x3333},
        {"INT 16h no such function",            0x16, 0x0300, 0x1111, 0x2222, 0x3333, true,  0x0300, 0x1111, 0x2222, 0x3333},
    };
    // clang-format on
    // Interrupts off with the direction and carry set; interrupts on with a tracer's trap flag
    // and the zero and overflow flags; and no flag at all.
    const uint32_t callerFlags[] = {Flag::kDF | Flag::kSF | Flag::kPF | Flag::kCF,
                                    Flag::kIF | Flag::kTF | Flag::kOF | Flag::kZF, 0};
    for (const uint32_t flags : callerFlags) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", flags " << std::hex << flags);
            caller.SetRing(c.key);
            const CallRegisters r = caller.Call(c.vector, c.ax, c.bx, c.cx, c.dx, flags);
            EXPECT_EQ(r.flags, flags);
            EXPECT_EQ(r.ax, c.axOut);
            EXPECT_EQ(r.bx, c.bxOut);
            EXPECT_EQ(r.cx, c.cxOut);
            EXPECT_EQ(r.dx, c.dxOut);
            ExpectUntouched(r);
        }
    }
}

// The services that answer in a flag: interrupts come back on and the trap flag off, as after
// the IBM BIOS's STI and RET 2, the answering flag as the service set it and the direction as the
// caller had it. (The IBM BIOS's compares leave the other arithmetic flags to chance.)
TEST(BiosCallFlags, ServicesThatAnswerInAFlagReturnItWithInterruptsOn) {
    GuestCaller caller;
    caller.Start();
    struct Case {
        const char* name;
        uint8_t vector;
        uint16_t ax, cx, dx;
        bool key;
        uint32_t flag;
        bool set;
        uint16_t axOut;
    };
    const Case cases[] = {
        {"INT 16h key waiting", 0x16, 0x0100, 0x2222, 0x3333, true, Flag::kZF, false, 0x1E41},
        {"INT 16h ring empty", 0x16, 0x0100, 0x2222, 0x3333, false, Flag::kZF, true, 0x0100},
        {"INT 13h no third floppy", 0x13, 0x0000, 0x0001, 0x0002, false, Flag::kCF, true, 0x0100},
        {"INT 13h reset", 0x13, 0x0000, 0x0001, 0x0000, false, Flag::kCF, false, 0x0000},
    };
    for (const uint32_t flags :
         {Flag::kDF | Flag::kSF | Flag::kZF | Flag::kCF, Flag::kTF | Flag::kOF}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", flags " << std::hex << flags);
            caller.SetRing(c.key);
            const CallRegisters r = caller.Call(c.vector, c.ax, 0x1111, c.cx, c.dx, flags);
            const uint32_t seen = Flag::kTF | Flag::kIF | Flag::kDF | c.flag;
            EXPECT_EQ(r.flags & seen, (flags & Flag::kDF) | Flag::kIF | (c.set ? c.flag : 0));
            EXPECT_EQ(r.ax, c.axOut);
            EXPECT_EQ(r.bx, 0x1111);
            ExpectUntouched(r);
        }
    }
}

// The XT's clock service returns through IRET, which gives the caller back its interrupt, trap and
// direction flags; this BIOS's answers in the carry (a time past midnight, the clock-chip
// functions that no chip serves) ride on the caller's FLAGS, and a read leaves the carry as the
// caller had it.
TEST(BiosCallFlags, ClockServiceAnswersInTheCarryWithTheCallersOtherFlags) {
    GuestCaller caller;
    caller.Start();
    struct Case {
        const char* name;
        uint16_t ax, cx, dx;
        // The carry after the call: set, clear, or the caller's.
        int carry;
    };
    const Case cases[] = {
        {"time past midnight", 0x0100, 0x0018, 0x00B0, 1},
        {"time set", 0x0100, 0x0000, 0x0100, 0},
        {"time read", 0x0000, 0x2222, 0x3333, -1},
        {"no clock chip", 0x0200, 0x2222, 0x3333, 1},
    };
    for (const uint32_t flags :
         {Flag::kDF | Flag::kSF | Flag::kCF, Flag::kIF | Flag::kTF | Flag::kZF, uint32_t{0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", flags " << std::hex << flags);
            const CallRegisters r = caller.Call(0x1A, c.ax, 0x1111, c.cx, c.dx, flags);
            const uint32_t carry = c.carry < 0 ? flags & Flag::kCF : c.carry > 0 ? Flag::kCF : 0;
            EXPECT_EQ(r.flags, (flags & ~Flag::kCF) | carry);
            EXPECT_EQ(r.bx, 0x1111);
            ExpectUntouched(r);
        }
    }
}

// The XT has no system services: the IBM PC/XT BIOS's INT 15h entry answers every function with
// AH=86h and CF set, so that a caller asking for the extended memory or the configuration table
// learns that there is none rather than taking its own AX or ES:BX for the answer.
TEST(BiosCallFlags, XtSystemServicesAnswerEveryFunctionAsUnsupported) {
    GuestCaller caller;
    caller.Start();
    for (const uint16_t ax : {uint16_t{0x8800}, uint16_t{0xC000}, uint16_t{0x4F1E},
                              uint16_t{0x8700}, uint16_t{0xE801}, uint16_t{0x0000}}) {
        for (const uint32_t flags :
             {uint32_t{0}, Flag::kDF | Flag::kCF | Flag::kZF, Flag::kIF | Flag::kTF | Flag::kSF}) {
            SCOPED_TRACE(::testing::Message() << std::hex << ax << ", flags " << flags);
            const CallRegisters r = caller.Call(0x15, ax, 0x1111, 0x2222, 0x3333, flags);
            EXPECT_EQ(r.ax, 0x8600 | (ax & 0xFF));
            EXPECT_EQ(r.flags, flags | Flag::kCF);
            EXPECT_EQ(r.bx, 0x1111);
            EXPECT_EQ(r.cx, 0x2222);
            EXPECT_EQ(r.dx, 0x3333);
            ExpectUntouched(r);
        }
    }
}

// The equipment and memory-size services answer the words the guest keeps at 0040:0010 and
// 0040:0013 at the time of the call, not the values of the power-on self test: a program that
// takes memory off the top lowers 0040:0013 and the next INT 12h tells DOS so. Random words and
// caller states; the caller gets every other register and every flag back.
TEST(BiosCallFlags, EquipmentAndMemorySizeAnswerTheDataAreaAsTheGuestLeftIt) {
    GuestCaller caller;
    caller.Start();
    std::mt19937 rng(1113);
    auto word = [&rng]() { return static_cast<uint16_t>(rng()); };
    for (int i = 0; i < 200; ++i) {
        const uint16_t equipment = word();
        const uint16_t kilobytes = word();
        caller.board.Put(0x410,
                         {static_cast<uint8_t>(equipment), static_cast<uint8_t>(equipment >> 8)});
        caller.board.Put(0x413,
                         {static_cast<uint8_t>(kilobytes), static_cast<uint8_t>(kilobytes >> 8)});
        const uint8_t vector = (rng() & 1) != 0 ? 0x11 : 0x12;
        const uint16_t bx = word(), cx = word(), dx = word();
        const uint32_t flags = rng() & kCallerFlags;
        SCOPED_TRACE(::testing::Message()
                     << "call " << i << std::hex << ", INT " << int{vector} << ", flags " << flags);
        const CallRegisters r = caller.Call(vector, word(), bx, cx, dx, flags);
        ExpectReturned(r, vector == 0x11 ? equipment : kilobytes, bx, cx, dx, flags);
    }
}

// The time of day as the IBM BIOS keeps it: the tick count, the midnight count that a read
// returns and clears, and the diskette motor count.
struct ClockModel {
    uint32_t ticks;
    uint8_t days;
    uint8_t motor;

    void Tick() {
        if (++ticks == 0x1800B0) {
            ticks = 0;
            ++days;
        }
        if (motor != 0) {
            --motor;
        }
    }
};

// The timer tick and the clock service reached through their vectors from random caller states
// beside the model: INT 08h gives every register and flag back and has counted the tick before
// the user hook INT 1Ch sees it; INT 1Ah answers in AL, CX and DX (or the carry) alone.
TEST(BiosCallFlags, TimerTickAndClockServiceFollowTheClockModel) {
    GuestCaller caller;
    caller.Start();
    QorBoard& board = caller.board;
    // INT 1Ch: copies the tick count and the midnight count to 0680h-0684h and counts its calls
    // at 0686h.
    // clang-format off
    board.Put(0x640, {
        0x50, 0x1E,                    // PUSH AX; PUSH DS
        0x31, 0xC0, 0x8E, 0xD8,        // XOR AX,AX; MOV DS,AX
        0xA1, 0x6C, 0x04,              // MOV AX,[046Ch]
        0xA3, 0x80, 0x06,              // MOV [0680h],AX
        0xA1, 0x6E, 0x04,              // MOV AX,[046Eh]
        0xA3, 0x82, 0x06,              // MOV [0682h],AX
        0xA0, 0x70, 0x04,              // MOV AL,[0470h]
        0xA2, 0x84, 0x06,              // MOV [0684h],AL
        0xFF, 0x06, 0x86, 0x06,        // INC WORD [0686h]
        0x1F, 0x58, 0xCF,              // POP DS; POP AX; IRET
    });
    // clang-format on
    board.Put(0x1C * 4, {0x40, 0x06, 0x00, 0x00});
    board.Put(0x686, {0, 0});
    const uint32_t arithmetic =
        Flag::kCF | Flag::kPF | Flag::kAF | Flag::kZF | Flag::kSF | Flag::kDF | Flag::kOF;
    const uint32_t nearMidnight[] = {0, 1, 0x1800AE, 0x1800AF, 0xFFFF, 0x10000, 0x17FFFF};
    std::mt19937 random(0x1A08);
    ClockModel model{0, 0, 0};
    uint16_t hookCalls = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (random() % 4 == 0) {
            model.ticks = random() % 2 ? nearMidnight[random() % 7] : random() % 0x1800B0;
            model.days = static_cast<uint8_t>(random() % 3 == 0 ? random() : 0);
            model.motor = static_cast<uint8_t>(random() % 3 == 0 ? random() % 3 : random());
            board.Put(0x46C,
                      {static_cast<uint8_t>(model.ticks), static_cast<uint8_t>(model.ticks >> 8),
                       static_cast<uint8_t>(model.ticks >> 16), 0, model.days});
            board.Put(0x440, {model.motor});
        }
        const uint32_t flags = random() & arithmetic;
        const uint16_t bx = static_cast<uint16_t>(random());
        uint16_t cx = static_cast<uint16_t>(random());
        uint16_t dx = static_cast<uint16_t>(random());
        const unsigned kind = random() % 4;
        if (kind == 0) {
            const uint16_t ax = static_cast<uint16_t>(random());
            const CallRegisters r = caller.Call(0x08, ax, bx, cx, dx, flags);
            model.Tick();
            ++hookCalls;
            ExpectReturned(r, ax, bx, cx, dx, flags);
            EXPECT_EQ(board.Ram32(0x680), model.ticks);
            EXPECT_EQ(board.Ram8(0x684), model.days);
            EXPECT_EQ(board.Ram16(0x686), hookCalls);
        } else if (kind == 1) {
            const uint16_t ax = static_cast<uint16_t>(random() & 0xFF);
            const CallRegisters r = caller.Call(0x1A, ax, bx, cx, dx, flags);
            ExpectReturned(r, model.days, bx, static_cast<uint16_t>(model.ticks >> 16),
                           static_cast<uint16_t>(model.ticks), flags);
            model.days = 0;
        } else {
            // A time of day, now and then one at or past the day's end.
            if (random() % 2 != 0) {
                const uint32_t t = nearMidnight[random() % 7] + random() % 3;
                cx = static_cast<uint16_t>(t >> 16);
                dx = static_cast<uint16_t>(t);
            }
            const uint32_t time = uint32_t{cx} << 16 | dx;
            const uint16_t ax = static_cast<uint16_t>(0x0100 | (random() & 0xFF));
            const CallRegisters r = caller.Call(0x1A, ax, bx, cx, dx, flags);
            const bool valid = time < 0x1800B0;
            if (valid) {
                model.ticks = time;
                model.days = 0;
            }
            ExpectReturned(r, ax, bx, cx, dx, (flags & ~Flag::kCF) | (valid ? 0 : Flag::kCF));
        }
        EXPECT_EQ(board.Ram32(0x46C), model.ticks);
        EXPECT_EQ(board.Ram8(0x470), model.days);
        EXPECT_EQ(board.Ram8(0x440), model.motor);
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace emu::test
