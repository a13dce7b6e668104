// SPDX-License-Identifier: GPL-2.0-or-later
// Fixed host stubs, one per decoded x87 form. Each stub is the guest's own instruction encoding
// between FRSTOR and FNSAVE; memory forms address their operand as [RAX] (ModRM mod 0, rm 0), so
// the guest's ModRM.reg selects the operation and the operand buffer stands in for guest memory.
// The stub tables are built at compile time from the form tables of x87_forms.h; a form the
// executor does not decode has no stub.
#include "emu/cpu/x87/x87_host.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "emu/cpu/x87/x87_forms.h"

#if !defined(__x86_64__)
#error "The x87 executor runs guest x87 instructions on the host's x87 unit (an x86-64 host)"
#endif

// Every stub replaces the whole x87 register stack.
#define QDE_X87_CLOBBERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

namespace emu::x87 {

namespace {

using Stub = void (*)(FpuImage* image, uint8_t* operand);
using FlagStub = void (*)(FpuImage* image, uint32_t* eflags);

// OF SF ZF AF PF CF: the flags FCMOVcc reads and FCOMI, FCOMIP, FUCOMI and FUCOMIP write (ZF, PF
// and CF from the comparison; OF, SF and AF cleared).
constexpr uint32_t kStatusFlags = 0x8D5;
// The flags byte as LAHF gives it: bit 1 always set, bits 3 and 5 clear.
constexpr uint32_t kLahfFixedOne = 0x02;

// Before every load: no image may unmask an exception on the host.
void PrepareImage(FpuImage& image) {
    image.controlWord |= kExceptionMasks;
}

// After every save: the pointer fields (instruction and operand pointers, last opcode) hold the
// host's addresses; they are not guest state.
void SettleImage(FpuImage& image) {
    image.instructionOffset = 0;
    image.instructionSelector = 0;
    image.opcode = 0;
    image.operandOffset = 0;
    image.operandSelector = 0;
    image.reserved3 = 0;
    image.controlWord |= kExceptionMasks;
}

template <uint8_t Opcode, uint8_t ModRm>
void Run(FpuImage* image, uint8_t* operand) {
    uint16_t hostControl = 0;
    asm volatile(
        "fnstcw %[host]\n\t"
        "frstor %[image]\n\t"
        ".byte %c[opcode], %c[modrm]\n\t"
        "fnsave %[image]\n\t"
        "fldcw %[host]"
        : [image] "+m"(*image), [host] "+m"(hostControl)
        : [opcode] "i"(Opcode), [modrm] "i"(ModRm), "a"(operand)
        : "memory", "cc", QDE_X87_CLOBBERS);
}

// The host flags are set and read with PUSHFQ/POPFQ (SAHF and LAHF are missing in 64-bit mode on
// early x86-64 processors). The stack moves past the red zone first, and no memory operand is
// named while it is moved, because the compiler may address them through RSP.
template <uint8_t Opcode, uint8_t ModRm>
void RunWithFlags(FpuImage* image, uint32_t* eflags) {
    uint16_t hostControl = 0;
    const uint64_t in = *eflags & kStatusFlags;
    uint64_t out = 0;
    asm volatile(
        "fnstcw %[host]\n\t"
        "frstor %[image]\n\t"
        "lea -128(%%rsp), %%rsp\n\t"
        "pushfq\n\t"
        "pushfq\n\t"
        "andq %[keep], (%%rsp)\n\t"
        "orq %[in], (%%rsp)\n\t"
        "popfq\n\t"
        ".byte %c[opcode], %c[modrm]\n\t"
        "pushfq\n\t"
        "popq %[out]\n\t"
        "popfq\n\t"
        "lea 128(%%rsp), %%rsp\n\t"
        "fnsave %[image]\n\t"
        "fldcw %[host]"
        : [image] "+m"(*image), [host] "+m"(hostControl), [out] "=&r"(out)
        : [opcode] "i"(Opcode), [modrm] "i"(ModRm), [in] "r"(in),
          [keep] "i"(~static_cast<int32_t>(kStatusFlags))
        : "memory", "cc", QDE_X87_CLOBBERS);
    *eflags = (*eflags & ~(0xFFu | kStatusFlags)) | (static_cast<uint32_t>(out) & kStatusFlags) |
              kLahfFixedOne;
}

constexpr size_t kRegisterForms = 8 * 64;
constexpr size_t kMemoryForms = 8 * 8;

constexpr uint8_t RegisterOpcode(size_t index) {
    return static_cast<uint8_t>(0xD8 + index / 64);
}
constexpr uint8_t RegisterModRm(size_t index) {
    return static_cast<uint8_t>(0xC0 + index % 64);
}

template <size_t Index>
constexpr Stub RegisterEntry() {
    constexpr uint8_t opcode = RegisterOpcode(Index);
    constexpr uint8_t modrm = RegisterModRm(Index);
    if constexpr (ClassifyRegister(opcode, modrm).kind == RegisterKind::kPlain) {
        return &Run<opcode, modrm>;
    } else {
        return nullptr;
    }
}

template <size_t Index>
constexpr FlagStub FlagEntry() {
    constexpr uint8_t opcode = RegisterOpcode(Index);
    constexpr uint8_t modrm = RegisterModRm(Index);
    if constexpr (ClassifyRegister(opcode, modrm).kind == RegisterKind::kFlags) {
        return &RunWithFlags<opcode, modrm>;
    } else {
        return nullptr;
    }
}

constexpr bool RunsOnHost(MemoryKind kind) {
    return kind != MemoryKind::kUndecoded && kind != MemoryKind::kLoadEnvironment &&
           kind != MemoryKind::kRestore && kind != MemoryKind::kStoreEnvironment &&
           kind != MemoryKind::kSave;
}

template <size_t Index>
constexpr Stub MemoryEntry() {
    constexpr uint8_t opcode = static_cast<uint8_t>(0xD8 + Index / 8);
    constexpr uint8_t reg = static_cast<uint8_t>(Index % 8);
    if constexpr (RunsOnHost(ClassifyMemory(opcode, reg).kind)) {
        return &Run<opcode, static_cast<uint8_t>(reg << 3)>;  // [RAX]
    } else {
        return nullptr;
    }
}

template <size_t... I>
constexpr std::array<Stub, kRegisterForms> RegisterStubs(std::index_sequence<I...>) {
    return {RegisterEntry<I>()...};
}
template <size_t... I>
constexpr std::array<FlagStub, kRegisterForms> FlagStubs(std::index_sequence<I...>) {
    return {FlagEntry<I>()...};
}
template <size_t... I>
constexpr std::array<Stub, kMemoryForms> MemoryStubs(std::index_sequence<I...>) {
    return {MemoryEntry<I>()...};
}

constexpr std::array<Stub, kRegisterForms> kRegisterStubs =
    RegisterStubs(std::make_index_sequence<kRegisterForms>());
constexpr std::array<FlagStub, kRegisterForms> kFlagStubs =
    FlagStubs(std::make_index_sequence<kRegisterForms>());
constexpr std::array<Stub, kMemoryForms> kMemoryStubs =
    MemoryStubs(std::make_index_sequence<kMemoryForms>());

constexpr size_t RegisterIndex(uint8_t opcode, uint8_t modrm) {
    return size_t{static_cast<uint8_t>(opcode - 0xD8)} * 64 + (modrm & 0x3F);
}

// One stub on the image, with the masks forced before and the host's pointers cleared after; a
// form without a stub leaves the image as it is.
template <typename StubType, typename Argument>
void RunStub(FpuImage& image, StubType stub, Argument argument) {
    if (stub == nullptr) {
        return;
    }
    PrepareImage(image);
    stub(&image, argument);
    SettleImage(image);
}

}  // namespace

void InitialiseImage(FpuImage& image) {
    uint16_t hostControl = 0;
    asm volatile(
        "fnstcw %[host]\n\t"
        "fninit\n\t"
        "fnsave %[image]\n\t"
        "fldcw %[host]"
        : [image] "=m"(image), [host] "+m"(hostControl)
        :
        : "memory", QDE_X87_CLOBBERS);
    SettleImage(image);
    // The save stores whatever the host's physical registers held; a power-on image is the same
    // on every run.
    image.registers.fill(0);
}

void RunRegisterForm(FpuImage& image, uint8_t opcode, uint8_t modrm) {
    RunStub(image, kRegisterStubs[RegisterIndex(opcode, modrm)], static_cast<uint8_t*>(nullptr));
}

void RunFlagsForm(FpuImage& image, uint8_t opcode, uint8_t modrm, uint32_t* eflags) {
    RunStub(image, kFlagStubs[RegisterIndex(opcode, modrm)], eflags);
}

void RunMemoryForm(FpuImage& image, uint8_t opcode, uint8_t reg, uint8_t* operand) {
    RunStub(image, kMemoryStubs[size_t{static_cast<uint8_t>(opcode - 0xD8)} * 8 + (reg & 7)], operand);
}

}  // namespace emu::x87
