// SPDX-License-Identifier: GPL-2.0-or-later
// The flag-computing operations on the global code-block cache's operands. Every rule but SHLD's
// and SHRD's is the interpreter's own (x86_flags.h); the flags word keeps its upper bits only as
// the 16-bit word it is.
#include "emu/cpu/codecache/alu_helpers.h"

#include <cstdint>
#include <cstring>

#include "emu/cpu/codecache/code_block_cache.h"
#include "emu/cpu/x86_flags.h"

namespace emu {

namespace {

using x86::Result;

// Operands are plain addresses of any alignment and type, so the value is copied out by memcpy: a
// cast and dereference would break the aliasing rules and, for a 16- or 32-bit T, alignment too.
template <typename T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The counterpart of Load. It writes exactly sizeof(T) bytes, so an 8-bit operation leaves the
// neighbouring bytes of a wider register or memory word as they were.
template <typename T>
void Store(void* p, T v) {
    std::memcpy(p, &v, sizeof(v));
}

// The live instance when it has the operands an operation needs.
CodeBlockCache* Operands(bool needsSecond) {
    // The source pointer is not tested here because the unary operations run without one; each
    // operation that reads it makes its own test.
    CodeBlockCache* c = CodeBlockCache::Instance();
    if (c == nullptr || c->destination == nullptr || c->flags == nullptr ||
        (needsSecond && c->secondSource == nullptr)) {
        return nullptr;
    }
    return c;
}

// The rules are template arguments, not run-time pointers, so each operation is instantiated with
// its rule fixed and the compiler can inline it.
template <typename T>
using BinaryRule = Result<T> (*)(T, T, uint32_t);
// The count is a byte whatever the width of T, as with a shift by CL.
template <typename T>
using CountRule = Result<T> (*)(T, uint8_t, uint32_t);
template <typename T>
using UnaryRule = Result<T> (*)(T, uint32_t);

// Shared body of the two-operand operations: destination op source, with the old flags as third
// input. The old flags matter to Adc and Sbb, which take their carry from them.
template <typename T, BinaryRule<T> kRule, bool kStore>
void Binary() {
    CodeBlockCache* c = Operands(false);
    if (c == nullptr || c->source == nullptr) {
        return;
    }
    // Both operands and the flags are read before anything is written, so source and destination
    // may be the same address.
    const Result<T> r = kRule(Load<T>(c->destination), Load<T>(c->source), *c->flags);
    // With kStore false the result serves the flags alone. AluCmp8 on 5 and 7 computes 5 - 7,
    // which borrows and sets CF, while the destination stays 5.
    if constexpr (kStore) {
        Store<T>(c->destination, r.value);
    }
    *c->flags = static_cast<uint16_t>(r.flags);
}

// Shared body of the shifts and rotates by a count. One byte of the source is read even for the
// 16- and 32-bit forms, and it goes to the rule unmasked: limiting the count is the rule's
// business, unlike in DoubleShift.
template <typename T, CountRule<T> kRule>
void Counted() {
    CodeBlockCache* c = Operands(false);
    if (c == nullptr || c->source == nullptr) {
        return;
    }
    const Result<T> r = kRule(Load<T>(c->destination), Load<uint8_t>(c->source), *c->flags);
    Store<T>(c->destination, r.value);
    *c->flags = static_cast<uint16_t>(r.flags);
}

// Shared body of the operations with a single operand; a null source does not stop them.
template <typename T, UnaryRule<T> kRule>
void Unary() {
    CodeBlockCache* c = Operands(false);
    if (c == nullptr) {
        return;
    }
    const Result<T> r = kRule(Load<T>(c->destination), *c->flags);
    Store<T>(c->destination, r.value);
    *c->flags = static_cast<uint16_t>(r.flags);
}

// NEG is 0 - d: CF when d is not 0, AF and OF from the borrow vector r OR d.
template <typename T>
Result<T> Negate(T d, uint32_t flags) {
    // The constant 0 is the minuend, so the argument order matters. For the byte 0x80, 0 - 0x80
    // gives 0x80 again, the one non-zero byte whose negation overflows.
    return x86::Sub<T>(0, d, flags);
}

// The factors are the second source and the source; the destination is written but not read. It
// must have room for twice the width of T: AluMul8 on 0x10 and 0x20 stores the two bytes of
// 0x0200. Signedness changes the upper half: 0xFF times 2 is 0x01FE unsigned and 0xFFFE signed.
template <typename T, bool kSigned>
void Multiply() {
    CodeBlockCache* c = Operands(true);
    if (c == nullptr || c->source == nullptr) {
        return;
    }
    const auto r =
        x86::Product<T, kSigned>(Load<T>(c->secondSource), Load<T>(c->source), *c->flags);
    // The store comes after both loads, so the wide product may overwrite a factor that lies in
    // the destination.
    Store<typename x86::Wide<T>::U>(c->destination, r.value);
    *c->flags = static_cast<uint16_t>(r.flags);
}

// ---- SHLD and SHRD: count = second-source byte AND 31; 0 changes nothing ----

template <typename T>
Result<T> DoubleShiftFlags(T r, uint32_t flags, uint32_t cf, uint32_t of) {
    // cf and of must each be 0 or 1, since they are ORed in at bits 0 and 11 without a mask. Sign,
    // zero and parity come from the result, and kKeepShift picks the old flags that survive.
    return {r, x86::Keep(flags, x86::kKeepShift) | x86::SignZeroParity(r) | cf | (of << 11)};
}

// Joins d above s into 32 bits, shifts left and takes the upper word. With d = 0x1234, s = 0xABCD
// and n = 4, 0x1234ABCD becomes 0x1234ABCD0, whose bits 16 to 31 are 0x234A. n must be 1 to 31.
Result<uint16_t> ShiftLeftDouble16(uint16_t d, uint16_t s, uint32_t n, uint32_t flags) {
    const uint64_t joined = uint64_t{d} << 16 | s;
    uint32_t r = static_cast<uint32_t>((joined << n) >> 16) & 0xFFFF;
    if (n > 16) {
        r |= (uint32_t{d} << (n - 16)) & 0xFFFF;
    }
    // The last bit pushed out at the top is bit 32 - n of the joined value. For 0x1234ABCD and n =
    // 4 that is bit 28, which is 1; the result 0x234A has a clear top bit, so OF is 1 as well.
    const uint32_t cf = static_cast<uint32_t>(joined >> (32 - n)) & 1;
    return DoubleShiftFlags<uint16_t>(static_cast<uint16_t>(r), flags, cf, cf ^ (r >> 15));
}

// The top n bits of s fill the low end of d. With d = 0x12345678, s = 0x9ABCDEF0 and n = 8 the
// result is 0x3456789A, and CF is bit 24 of d, here 0. n must be below 32, or d << n is undefined.
Result<uint32_t> ShiftLeftDouble32(uint32_t d, uint32_t s, uint32_t n, uint32_t flags) {
    const uint32_t r = (d << n) | static_cast<uint32_t>(uint64_t{s} >> (32 - n));
    const uint32_t cf = static_cast<uint32_t>(uint64_t{d} >> (32 - n)) & 1;
    return DoubleShiftFlags<uint32_t>(r, flags, cf, cf ^ (r >> 31));
}

// The mirror of ShiftLeftDouble16: s lies above d and the low word is taken. With d = 0x1234, s =
// 0xABCD and n = 4, 0xABCD1234 becomes 0x0ABCD123, giving 0xD123.
Result<uint16_t> ShiftRightDouble16(uint16_t d, uint16_t s, uint32_t n, uint32_t flags) {
    const uint64_t joined = uint64_t{s} << 16 | d;
    uint32_t r = static_cast<uint32_t>(joined >> n) & 0xFFFF;
    // Beyond 16 the bits of s run out, and d comes in again from the top. With the same operands
    // and n = 20, the joined value gives 0x0ABC and d << 12 adds 0x4000, so the result is 0x4ABC.
    if (n > 16) {
        r |= (uint32_t{d} << (32 - n)) & 0xFFFF;
    }
    const uint32_t cf = (uint32_t{d} >> (n - 1)) & 1;
    // After a shift by one, bit 14 of the result is the old top bit of d and bit 15 is the new
    // one, so their XOR tells whether the sign changed. The same formula is used for larger
    // counts.
    return DoubleShiftFlags<uint16_t>(static_cast<uint16_t>(r), flags, cf,
                                      ((r >> 15) ^ (r >> 14)) & 1);
}

// The low n bits of s fill the top of d. With d = 0x12345678, s = 0x9ABCDEF0 and n = 8 the result
// is 0xF0123456, and CF is bit 7 of d, here 0.
Result<uint32_t> ShiftRightDouble32(uint32_t d, uint32_t s, uint32_t n, uint32_t flags) {
    const uint32_t r = static_cast<uint32_t>(uint64_t{s} << (32 - n)) | (d >> n);
    const uint32_t cf = (d >> (n - 1)) & 1;
    return DoubleShiftFlags<uint32_t>(r, flags, cf, ((r >> 31) ^ (r >> 30)) & 1);
}

// Here the source supplies the bits shifted in, and the second source supplies the count.
template <typename T, Result<T> (*kRule)(T, T, uint32_t, uint32_t)>
void DoubleShift() {
    CodeBlockCache* c = Operands(true);
    if (c == nullptr || c->source == nullptr) {
        return;
    }
    // The mask is 31 for words too, so a word can be shifted by more than its width. A count byte
    // of 0x21 shifts by 1.
    const uint32_t n = Load<uint8_t>(c->secondSource) & 31u;
    // Besides leaving destination and flags alone, this keeps the rules defined: with n = 0 the
    // right shifts would shift by n - 1, which wraps to 0xFFFFFFFF.
    if (n == 0) {
        return;
    }
    const Result<T> r = kRule(Load<T>(c->destination), Load<T>(c->source), n, *c->flags);
    Store<T>(c->destination, r.value);
    *c->flags = static_cast<uint16_t>(r.flags);
}

}  // namespace

// clang-format off
void AluAdd8() { Binary<uint8_t, x86::Add<uint8_t>, true>(); }
void AluAdd16() { Binary<uint16_t, x86::Add<uint16_t>, true>(); }
void AluAdd32() { Binary<uint32_t, x86::Add<uint32_t>, true>(); }
void AluAdc8() { Binary<uint8_t, x86::Adc<uint8_t>, true>(); }
void AluAdc16() { Binary<uint16_t, x86::Adc<uint16_t>, true>(); }
void AluAdc32() { Binary<uint32_t, x86::Adc<uint32_t>, true>(); }
void AluAnd8() { Binary<uint8_t, x86::And<uint8_t>, true>(); }
void AluAnd16() { Binary<uint16_t, x86::And<uint16_t>, true>(); }
void AluAnd32() { Binary<uint32_t, x86::And<uint32_t>, true>(); }
void AluXor8() { Binary<uint8_t, x86::Xor<uint8_t>, true>(); }
void AluXor16() { Binary<uint16_t, x86::Xor<uint16_t>, true>(); }
void AluXor32() { Binary<uint32_t, x86::Xor<uint32_t>, true>(); }
void AluOr8() { Binary<uint8_t, x86::Or<uint8_t>, true>(); }
void AluOr16() { Binary<uint16_t, x86::Or<uint16_t>, true>(); }
void AluOr32() { Binary<uint32_t, x86::Or<uint32_t>, true>(); }
void AluSbb8() { Binary<uint8_t, x86::Sbb<uint8_t>, true>(); }
void AluSbb16() { Binary<uint16_t, x86::Sbb<uint16_t>, true>(); }
void AluSbb32() { Binary<uint32_t, x86::Sbb<uint32_t>, true>(); }
void AluSub8() { Binary<uint8_t, x86::Sub<uint8_t>, true>(); }
void AluSub16() { Binary<uint16_t, x86::Sub<uint16_t>, true>(); }
void AluSub32() { Binary<uint32_t, x86::Sub<uint32_t>, true>(); }
// Compare runs the rule of AluSub8, so both give the same flags for the same operands.
void AluCmp8() { Binary<uint8_t, x86::Sub<uint8_t>, false>(); }
void AluCmp16() { Binary<uint16_t, x86::Sub<uint16_t>, false>(); }
void AluCmp32() { Binary<uint32_t, x86::Sub<uint32_t>, false>(); }
void AluTest8() { Binary<uint8_t, x86::And<uint8_t>, false>(); }
void AluTest16() { Binary<uint16_t, x86::And<uint16_t>, false>(); }
void AluTest32() { Binary<uint32_t, x86::And<uint32_t>, false>(); }
void AluInc8() { Unary<uint8_t, x86::Inc<uint8_t>>(); }
void AluInc16() { Unary<uint16_t, x86::Inc<uint16_t>>(); }
void AluInc32() { Unary<uint32_t, x86::Inc<uint32_t>>(); }
void AluDec8() { Unary<uint8_t, x86::Dec<uint8_t>>(); }
void AluDec16() { Unary<uint16_t, x86::Dec<uint16_t>>(); }
void AluDec32() { Unary<uint32_t, x86::Dec<uint32_t>>(); }
// Negation goes through the local Negate, which has the unary shape and wraps the two-operand
// subtraction.
void AluNeg8() { Unary<uint8_t, Negate<uint8_t>>(); }
void AluNeg16() { Unary<uint16_t, Negate<uint16_t>>(); }
void AluNeg32() { Unary<uint32_t, Negate<uint32_t>>(); }
void AluRol8() { Counted<uint8_t, x86::Rol<uint8_t>>(); }
void AluRol16() { Counted<uint16_t, x86::Rol<uint16_t>>(); }
void AluRol32() { Counted<uint32_t, x86::Rol<uint32_t>>(); }
void AluRor8() { Counted<uint8_t, x86::Ror<uint8_t>>(); }
void AluRor16() { Counted<uint16_t, x86::Ror<uint16_t>>(); }
void AluRor32() { Counted<uint32_t, x86::Ror<uint32_t>>(); }
void AluRcl8() { Counted<uint8_t, x86::Rcl<uint8_t>>(); }
void AluRcl16() { Counted<uint16_t, x86::Rcl<uint16_t>>(); }
void AluRcl32() { Counted<uint32_t, x86::Rcl<uint32_t>>(); }
void AluRcr8() { Counted<uint8_t, x86::Rcr<uint8_t>>(); }
void AluRcr16() { Counted<uint16_t, x86::Rcr<uint16_t>>(); }
void AluRcr32() { Counted<uint32_t, x86::Rcr<uint32_t>>(); }
void AluShl8() { Counted<uint8_t, x86::Shl<uint8_t>>(); }
void AluShl16() { Counted<uint16_t, x86::Shl<uint16_t>>(); }
void AluShl32() { Counted<uint32_t, x86::Shl<uint32_t>>(); }
void AluShr8() { Counted<uint8_t, x86::Shr<uint8_t>>(); }
void AluShr16() { Counted<uint16_t, x86::Shr<uint16_t>>(); }
void AluShr32() { Counted<uint32_t, x86::Shr<uint32_t>>(); }
void AluSar8() { Counted<uint8_t, x86::Sar<uint8_t>>(); }
void AluSar16() { Counted<uint16_t, x86::Sar<uint16_t>>(); }
void AluSar32() { Counted<uint32_t, x86::Sar<uint32_t>>(); }
void AluMul8() { Multiply<uint8_t, false>(); }
void AluMul16() { Multiply<uint16_t, false>(); }
void AluMul32() { Multiply<uint32_t, false>(); }
void AluImul8() { Multiply<uint8_t, true>(); }
void AluImul16() { Multiply<uint16_t, true>(); }
void AluImul32() { Multiply<uint32_t, true>(); }
void AluShld16() { DoubleShift<uint16_t, ShiftLeftDouble16>(); }
void AluShld32() { DoubleShift<uint32_t, ShiftLeftDouble32>(); }
void AluShrd16() { DoubleShift<uint16_t, ShiftRightDouble16>(); }
void AluShrd32() { DoubleShift<uint32_t, ShiftRightDouble32>(); }
// clang-format on

}  // namespace emu
