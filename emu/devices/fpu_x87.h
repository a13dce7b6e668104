// SPDX-License-Identifier: GPL-2.0-or-later
// An x87 floating-point unit as a device of the library: the register stack as eight host
// doubles with the status, control and tag words, the moves of that state to and from the
// 108-byte image that FSAVE writes in 32-bit protected mode, and the number conversions such a
// model needs (extended real and packed BCD to double and back, double to integer under the
// control word's rounding). No port, IRQ, event, switch or menu entry of its own; no machine
// builds it, and the processor runs x87 instructions without it.
//
// Not emulated: precision beyond the double's (an extended real is rounded to a double on
// reading), the instruction and operand pointers of the image (kept as they are), tags derived
// from the registers.
#pragma once

#include <array>
#include <cstdint>

#include "emu/core/device.h"
#include "emu/cpu/x86_cpu.h"

namespace emu {

class FpuX87 : public Device {
public:
    static constexpr uint64_t kPlusInfinity = 0x7FF0000000000000ull;
    static constexpr uint64_t kMinusInfinity = 0xFFF0000000000000ull;
    static constexpr uint64_t kQuietNan = 0x7FF8000000000000ull;
    static constexpr uint64_t kSignalingNan = 0x7FF4000000000000ull;
    // The x87 integer indefinite: what an unrepresentable value converts to.
    static constexpr int64_t kIntegerIndefinite = INT64_MIN;
    // The packed BCD indefinite: what a NaN, an infinity or a magnitude of 2^63 or more
    // converts to (bytes 0-6 zero, bytes 7-9 C0h FFh FFh).
    static constexpr std::array<uint8_t, 10> kBcdIndefinite = {0, 0, 0,    0,    0,
                                                               0, 0, 0xC0, 0xFF, 0xFF};

    FpuX87();
    ~FpuX87() override;

    // The unit after FNINIT: control word 037Fh, status 0000h, every tag empty, top 0 (the
    // upper words FFFFh); the registers keep their contents.
    bool Init(int32_t* rate) override;
    bool VisitState(common::StateVisitor& s) override;

    void LoadImage(const FpuImage& image);
    void StoreImage(FpuImage& image);
    // While modified: the status word takes top, then top takes the image's TOP field.
    void SyncTop(const FpuImage& image);
    // The value rounded by the control word's rounding control (0 nearest with halves to even,
    // 1 down, 2 up, 3 toward zero); a NaN, an infinity or a result outside the 64-bit range gives
    // the integer indefinite.
    int64_t RoundToInteger(double value) const;

    // Conversions that need no device state.
    static void DoubleFromExtended(const uint8_t* extended, double* out);
    static double DoubleFromExtended(const uint8_t* extended);
    static void DoubleToExtended(const double* value, uint8_t* extended);
    static double DoubleFromPackedBcd(const uint8_t* bcd);
    static void DoubleToPackedBcd(const double* value, uint8_t* bcd);

    // ST(i) is stack[(top + i) & 7].
    double stack[8] = {};
    uint32_t top = 0;
    // Room for eight extended reals; only a state load writes it.
    uint8_t stackX[80] = {};
    uint8_t flags[32] = {};
    bool modified = false;
    uint32_t statusWord = 0xFFFF0000u;
    uint32_t controlWord = 0xFFFF037Fu;
    uint32_t tagWord = 0xFFFFFFFFu;
};

}  // namespace emu
