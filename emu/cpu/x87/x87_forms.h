// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 escape forms (opcodes D8h-DFh) as the executor decodes them: for every memory form
// (opcode, ModRM.reg) and every register form (opcode, ModRM C0h-FFh), what it does with its
// operand, its cycle-table id and the first model that has it. The tables are constant
// expressions, so the host stubs of x87_host.cpp are instantiated only for the decoded forms.
//
// Forms that the executor leaves undecoded (the reserved and aliased encodings, and the later
// forms on models before them) cost the FWAIT entry on the 8086 class and raise #NM on every later
// model.
#pragma once

#include <cstdint>

namespace emu::x87 {

// Cycle-table ids of the x87 operations.
inline constexpr uint16_t kIdFninit = 0x300;
inline constexpr uint16_t kIdFnclex = 0x301;
inline constexpr uint16_t kIdFwait = 0x303;  // also FNOP and the undecoded forms
inline constexpr uint16_t kIdFnstswAx = 0x304;
inline constexpr uint16_t kIdFcmov = 0x31A;  // FCMOVcc, FCOMI, FCOMIP, FUCOMI, FUCOMIP

// Which models have a form.
enum class Gate : uint8_t {
    kAll,
    kNo8086,   // undecoded on the 8086 class (FNSTSW AX)
    kFrom386,  // undecoded on the 286 class and below (FPREM1, FSINCOS, FSIN, FCOS, FUCOM*)
    kP6,       // undecoded below model code 6000h (FCMOVcc, FCOMI*, FUCOMI*)
};

enum class MemoryKind : uint8_t {
    kUndecoded,
    // Loads: the operand read into the buffer, then run.
    kLoad16,
    kLoad32,
    kLoad64,
    kLoad80,
    kLoadControlWord,  // FLDCW: the masks forced on in the buffer
    // Stores: probed, run into the buffer, then written.
    kStore16,
    kStore32,
    kStore64,
    kStore80,
    // The environment forms, carried out on the image without the host.
    kLoadEnvironment,
    kRestore,
    kStoreEnvironment,
    kSave,
};

struct MemoryForm {
    MemoryKind kind = MemoryKind::kUndecoded;
    uint16_t id = kIdFwait;
};

enum class RegisterKind : uint8_t {
    kUndecoded,
    kPlain,       // runs on the image alone
    kFlags,       // reads and writes the guest's status flags (SAHF/LAHF semantics)
    kStatusToAx,  // FNSTSW AX
};

struct RegisterForm {
    RegisterKind kind = RegisterKind::kUndecoded;
    uint16_t id = kIdFwait;
    Gate gate = Gate::kAll;
};

// The eight arithmetic operations of D8h/DCh (reals) and DAh/DEh (integers) by ModRM.reg:
// FADD FMUL FCOM FCOMP FSUB FSUBR FDIV FDIVR. The real forms take id + 0 for m32 and + 1 for m64;
// the integer forms id + 0 for m16 and + 1 for m32.
inline constexpr uint16_t kRealArithmeticIds[8] = {0x318, 0x31C, 0x320, 0x324,
                                                   0x328, 0x32C, 0x330, 0x334};
inline constexpr uint16_t kIntegerArithmeticIds[8] = {0x344, 0x346, 0x348, 0x34A,
                                                      0x34C, 0x34E, 0x350, 0x352};

constexpr MemoryForm ClassifyMemory(uint8_t opcode, uint8_t reg) {
    using K = MemoryKind;
    switch (opcode) {
        case 0xD8:
            return {K::kLoad32, kRealArithmeticIds[reg]};
        case 0xDC:
            return {K::kLoad64, static_cast<uint16_t>(kRealArithmeticIds[reg] + 1)};
        case 0xDA:
            return {K::kLoad32, static_cast<uint16_t>(kIntegerArithmeticIds[reg] + 1)};
        case 0xDE:
            return {K::kLoad16, kIntegerArithmeticIds[reg]};
        case 0xD9: {
            constexpr MemoryForm kD9[8] = {
                {K::kLoad32, 0x30C},           {},
                {K::kStore32, 0x310},          {K::kStore32, 0x314},
                {K::kLoadEnvironment, 0x309},  {K::kLoadControlWord, 0x306},
                {K::kStoreEnvironment, 0x308}, {K::kStore16, 0x307}};
            return kD9[reg];
        }
        case 0xDB: {
            constexpr MemoryForm kDB[8] = {
                {K::kLoad32, 0x339}, {}, {K::kStore32, 0x33D}, {K::kStore32, 0x341}, {},
                {K::kLoad80, 0x30E}, {}, {K::kStore80, 0x316}};
            return kDB[reg];
        }
        case 0xDD: {
            constexpr MemoryForm kDD[8] = {
                {K::kLoad64, 0x30D},  {}, {K::kStore64, 0x311}, {K::kStore64, 0x315},
                {K::kRestore, 0x30B}, {}, {K::kSave, 0x30A},    {K::kStore16, 0x305}};
            return kDD[reg];
        }
        default: {  // DFh
            constexpr MemoryForm kDF[8] = {{K::kLoad16, 0x338},  {},
                                           {K::kStore16, 0x33C}, {K::kStore16, 0x340},
                                           {K::kLoad80, 0x33B},  {K::kLoad64, 0x33A},
                                           {K::kStore80, 0x343}, {K::kStore64, 0x342}};
            return kDF[reg];
        }
    }
}

// Register form of opcode and ModRM (C0h-FFh); ST(i) is ST(ModRM.rm).
constexpr RegisterForm ClassifyRegister(uint8_t opcode, uint8_t modrm) {
    using K = RegisterKind;
    const uint8_t reg = (modrm >> 3) & 7;
    switch (opcode) {
        case 0xD8: {
            // FADD FMUL FCOM FCOMP FSUB FSUBR FDIV FDIVR ST,ST(i).
            constexpr uint16_t kIds[8] = {0x31A, 0x31E, 0x322, 0x326, 0x32A, 0x32E, 0x332, 0x336};
            return {K::kPlain, kIds[reg]};
        }
        case 0xD9:
            switch (reg) {
                case 0:
                    return {K::kPlain, 0x30F};  // FLD ST(i)
                case 1:
                    return {K::kPlain, 0x373};  // FXCH ST(i)
                case 2:
                    return modrm == 0xD0 ? RegisterForm{K::kPlain, kIdFwait} : RegisterForm{};
                case 3:
                    return {};
                case 4: {
                    // FCHS FABS - - FTST FXAM - -
                    constexpr uint16_t kIds[8] = {0x355, 0x354, 0, 0, 0x368, 0x369, 0, 0};
                    const uint16_t id = kIds[modrm & 7];
                    return id != 0 ? RegisterForm{K::kPlain, id} : RegisterForm{};
                }
                case 5: {
                    // FLD1 FLDL2T FLDL2E FLDPI FLDLG2 FLDLN2 FLDZ -
                    constexpr uint16_t kIds[8] = {0x36D, 0x36F, 0x370, 0x36E,
                                                  0x371, 0x372, 0x36C, 0};
                    const uint16_t id = kIds[modrm & 7];
                    return id != 0 ? RegisterForm{K::kPlain, id} : RegisterForm{};
                }
                case 6: {
                    // F2XM1 FYL2X FPTAN FPATAN FXTRACT FPREM1 FDECSTP FINCSTP
                    constexpr RegisterForm kF0[8] = {
                        {K::kPlain, 0x35D}, {K::kPlain, 0x35E}, {K::kPlain, 0x35A},
                        {K::kPlain, 0x35B}, {K::kPlain, 0x361}, {K::kPlain, 0x363, Gate::kFrom386},
                        {K::kPlain, 0x36B}, {K::kPlain, 0x36A}};
                    return kF0[modrm & 7];
                }
                default: {
                    // FPREM FYL2XP1 FSQRT FSINCOS FRNDINT FSCALE FSIN FCOS
                    constexpr RegisterForm kF8[8] = {{K::kPlain, 0x362},
                                                     {K::kPlain, 0x35F},
                                                     {K::kPlain, 0x356},
                                                     {K::kPlain, 0x35C, Gate::kFrom386},
                                                     {K::kPlain, 0x357},
                                                     {K::kPlain, 0x360},
                                                     {K::kPlain, 0x358, Gate::kFrom386},
                                                     {K::kPlain, 0x359, Gate::kFrom386}};
                    return kF8[modrm & 7];
                }
            }
        case 0xDA:
            if (reg <= 3) {
                return {K::kFlags, kIdFcmov, Gate::kP6};  // FCMOVB FCMOVE FCMOVBE FCMOVU
            }
            return modrm == 0xE9 ? RegisterForm{K::kPlain, 0x367, Gate::kFrom386}  // FUCOMPP
                                 : RegisterForm{};
        case 0xDB:
            switch (reg) {
                case 0:
                case 1:
                case 2:
                case 3:
                    return {K::kFlags, kIdFcmov, Gate::kP6};  // FCMOVNB FCMOVNE FCMOVNBE FCMOVNU
                case 4:
                    switch (modrm) {
                        // FENI and FDISI clear and set the 8087's IEM (the executor keeps it)
                        // and do nothing from the 287 on; FSETPM does nothing from the 387 on.
                        case 0xE0:
                        case 0xE1:
                        case 0xE4:
                            return {K::kPlain, kIdFwait};
                        case 0xE2:
                            return {K::kPlain, kIdFnclex};
                        case 0xE3:
                            return {K::kPlain, kIdFninit};
                        default:
                            return {};
                    }
                case 5:
                case 6:
                    return {K::kFlags, kIdFcmov, Gate::kP6};  // FUCOMI, FCOMI
                default:
                    return {};
            }
        case 0xDC: {
            // FADD FMUL - - FSUBR FSUB FDIVR FDIV ST(i),ST: the ids of the same operation of D8h.
            constexpr uint16_t kIds[8] = {0x31A, 0x31E, 0, 0, 0x32E, 0x32A, 0x336, 0x332};
            return kIds[reg] != 0 ? RegisterForm{K::kPlain, kIds[reg]} : RegisterForm{};
        }
        case 0xDD: {
            // FFREE - FST FSTP FUCOM FUCOMP - -
            constexpr RegisterForm kDD[8] = {{K::kPlain, 0x302},
                                             {},
                                             {K::kPlain, 0x313},
                                             {K::kPlain, 0x317},
                                             {K::kPlain, 0x365, Gate::kFrom386},
                                             {K::kPlain, 0x366, Gate::kFrom386},
                                             {},
                                             {}};
            return kDD[reg];
        }
        case 0xDE:
            if (reg == 3) {
                return modrm == 0xD9 ? RegisterForm{K::kPlain, 0x364} : RegisterForm{};  // FCOMPP
            } else {
                // FADDP FMULP - - FSUBRP FSUBP FDIVRP FDIVP ST(i),ST
                constexpr uint16_t kIds[8] = {0x31B, 0x31F, 0, 0, 0x32F, 0x32B, 0x337, 0x333};
                return kIds[reg] != 0 ? RegisterForm{K::kPlain, kIds[reg]} : RegisterForm{};
            }
        default:  // DFh
            if (modrm == 0xE0) {
                return {K::kStatusToAx, kIdFnstswAx, Gate::kNo8086};
            }
            if (reg == 5 || reg == 6) {
                return {K::kFlags, kIdFcmov, Gate::kP6};  // FUCOMIP, FCOMIP
            }
            return {};
    }
}

}  // namespace emu::x87
