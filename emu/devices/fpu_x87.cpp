// SPDX-License-Identifier: GPL-2.0-or-later
// The x87 device: its state, the FSAVE-image moves and the number conversions. Every conversion
// is defined for every input: no shift reaches the operand's width, and no NaN, infinity or
// value outside the 64-bit range is ever converted to an integer on the host.
#include "emu/devices/fpu_x87.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/state_block.h"

namespace emu {

namespace {

constexpr uint8_t kStateVersion = 0;
constexpr uint32_t kTopShift = 11;
constexpr uint32_t kTopField = 0x3800;
constexpr uint32_t kRegisterBytes = 10;
constexpr int32_t kExtendedBias = 16383;
constexpr int32_t kDoubleBias = 1023;
constexpr uint32_t kMaxExponent = 0x7FFF;
constexpr uint64_t kIntegerBit = 0x8000000000000000ull;
// The integer bit and the top fraction bit: both set in a quiet NaN.
constexpr uint64_t kQuietNanBits = 0xC000000000000000ull;
constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFull;
constexpr uint32_t kDoubleExponentMask = 0x7FF;
// 2^63: the first magnitude outside the signed 64-bit range.
constexpr double kTwoTo63 = 9223372036854775808.0;

uint32_t ImageDword(const FpuImage& image, uint32_t index) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&image) + index * 4, 4);
    return value;
}

void SetImageDword(FpuImage& image, uint32_t index, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&image) + index * 4, &value, 4);
}

// The weight of the smallest subnormal double and of the smallest normal one.
constexpr int32_t kSubnormalPower = -1074;
constexpr int32_t kMinNormalPower = -1022;

// A significand with its dropped lowest bits cut off, rounded to the nearest (a tie to even):
// the value in units of the smallest subnormal.
uint64_t SubnormalUnits(uint64_t significand, int32_t dropped) {
    if (dropped > 64) {
        return 0;  // below half a unit
    }
    const uint64_t units = dropped == 64 ? 0 : significand >> dropped;
    const uint64_t rest =
        dropped == 64 ? significand : significand & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    return units + (rest > half || (rest == half && (units & 1) != 0) ? 1 : 0);
}

void WriteExtended(uint8_t* out, uint16_t exponentWord, uint64_t significand) {
    std::memcpy(out, &significand, 8);
    std::memcpy(out + 8, &exponentWord, 2);
}

}  // namespace

FpuX87::FpuX87() {
    name.Assign("FPU x87", -1);
    id.Assign("FPU", -1);
}

FpuX87::~FpuX87() = default;

bool FpuX87::Init(int32_t* rate) {
    if (!Device::Init(rate)) {
        return false;
    }
    controlWord = 0xFFFF037Fu;
    statusWord = 0xFFFF0000u;
    top = 0;
    tagWord = 0xFFFFFFFFu;
    std::memset(flags, 0, sizeof(flags));
    modified = false;
    return true;
}

// ---- Conversions ----

void FpuX87::DoubleFromExtended(const uint8_t* extended, double* out) {
    uint64_t significand = 0;
    uint16_t word = 0;
    std::memcpy(&significand, extended, 8);
    std::memcpy(&word, extended + 8, 2);
    const bool negative = (word & 0x8000) != 0;
    const uint32_t exponent = word & kMaxExponent;
    if (exponent == kMaxExponent) {
        // The unit's infinity has the integer bit alone; with the fraction clear the integer bit
        // does not matter (the 8087 and 287 take the pseudo-infinity as one). A NaN is quiet with
        // the integer bit and the fraction's top bit both set; without the integer bit it is not a
        // number the 387 accepts, and reads as signaling (sign and payload dropped).
        if ((significand & ~kIntegerBit) == 0) {
            *out = std::bit_cast<double>(negative ? kMinusInfinity : kPlusInfinity);
        } else {
            *out = std::bit_cast<double>((significand & kQuietNanBits) == kQuietNanBits
                                             ? kQuietNan
                                             : kSignalingNan);
        }
        return;
    }
    // significand x 2^power, rounded once to a double: a zero significand stays a zero of its
    // sign whatever the exponent, values beyond the double's range become infinities. A normal
    // result takes the significand rounded to 53 bits (the scaling is exact); a subnormal one
    // keeps fewer bits and is rounded to them directly, since a second rounding after the first
    // could move it by one unit.
    const int32_t power = static_cast<int32_t>(exponent) - kExtendedBias - 63;
    const int32_t lead = 63 - std::countl_zero(significand);
    const int32_t dropped = kSubnormalPower - power;
    const double magnitude =
        dropped > 0 && lead + power < kMinNormalPower
            ? std::ldexp(static_cast<double>(SubnormalUnits(significand, dropped)), kSubnormalPower)
            : std::ldexp(static_cast<double>(significand), power);
    *out = negative ? -magnitude : magnitude;
}

double FpuX87::DoubleFromExtended(const uint8_t* extended) {
    double value = 0;
    DoubleFromExtended(extended, &value);
    return value;
}

void FpuX87::DoubleToExtended(const double* value, uint8_t* extended) {
    const auto bits = std::bit_cast<uint64_t>(*value);
    const auto sign = static_cast<uint16_t>((bits >> 48) & 0x8000);
    const uint64_t fraction = bits & kFractionMask;
    const auto exponent = static_cast<uint32_t>(bits >> 52) & kDoubleExponentMask;
    if (exponent == kDoubleExponentMask) {
        // An infinity or a NaN as the unit stores it: the integer bit with the fraction, the sign
        // kept (an infinity has the integer bit alone, a quiet NaN the fraction's top bit too).
        WriteExtended(extended, sign | kMaxExponent, kIntegerBit | (fraction << 11));
        return;
    }
    if (exponent == 0) {
        if (fraction == 0) {
            WriteExtended(extended, sign, 0);  // a zero of its sign
            return;
        }
        // A subnormal: fraction x 2^-1074 exactly, normalised so that its top bit is J.
        const int32_t top = 63 - std::countl_zero(fraction);
        const int32_t biased = top - 1074 + kExtendedBias;
        WriteExtended(extended, static_cast<uint16_t>(sign | biased), fraction << (63 - top));
        return;
    }
    const auto biased = static_cast<uint16_t>(exponent + kExtendedBias - kDoubleBias);
    WriteExtended(extended, sign | biased, kIntegerBit | (fraction << 11));
}

double FpuX87::DoubleFromPackedBcd(const uint8_t* bcd) {
    uint64_t low = 0;
    uint64_t scale = 1;
    for (int i = 0; i < 9; ++i) {
        low += (bcd[i] & 0x0Fu) * scale;
        scale *= 10;
        low += (bcd[i] >> 4) * scale;
        scale *= 10;
    }
    const uint64_t high = (bcd[9] & 0x0Fu) * scale;  // scale is 10^18 here
    // The exact sum (it fits in 64 bits, nibbles above 9 included) is rounded once.
    const auto sum = static_cast<double>(low + high);
    return (bcd[9] & 0x80) != 0 ? -sum : sum;
}

void FpuX87::DoubleToPackedBcd(const double* value, uint8_t* bcd) {
    const bool negative = std::signbit(*value);
    double x = std::fabs(*value);
    if (!(x < kTwoTo63)) {
        // A NaN, an infinity or a magnitude beyond the 64-bit range: the BCD indefinite.
        std::memcpy(bcd, kBcdIndefinite.data(), kBcdIndefinite.size());
        return;
    }
    // The fraction is dropped; the digits come from the exact integer, which below 2^63 has at
    // most nineteen. A tenth in floating point would lose the low digits above 2^53.
    auto n = static_cast<uint64_t>(x);
    for (int i = 0; i < 9; ++i) {
        bcd[i] = static_cast<uint8_t>((n / 10 % 10) << 4 | n % 10);
        n /= 100;
    }
    bcd[9] = static_cast<uint8_t>((n % 10) | (negative ? 0x80 : 0x00));
}

int64_t FpuX87::RoundToInteger(double value) const {
    double rounded = 0;
    switch ((controlWord >> 10) & 3) {
        case 0: {  // to nearest, a half to the even neighbour, as the x87 rounds
            // Not floor(value + 0.5): the sum itself rounds, which moves 0.49999999999999994
            // to 1 and every odd integer between 2^52 and 2^53 to the next one.
            rounded = std::floor(value);
            const double rest = value - rounded;
            if (rest > 0.5 || (rest == 0.5 && std::fmod(rounded, 2.0) != 0.0)) {
                rounded += 1.0;
            }
            break;
        }
        case 1:  // down
            rounded = std::floor(value);
            break;
        case 2:  // up
            rounded = std::ceil(value);
            break;
        default:  // toward zero
            rounded = std::trunc(value);
            break;
    }
    if (!(rounded >= -kTwoTo63 && rounded < kTwoTo63)) {
        return kIntegerIndefinite;
    }
    return static_cast<int64_t>(rounded);
}

// ---- The FSAVE image ----

void FpuX87::LoadImage(const FpuImage& image) {
    statusWord = ImageDword(image, 1);
    controlWord = ImageDword(image, 0);
    tagWord = ImageDword(image, 2);
    top = (statusWord & kTopField) >> kTopShift;
    for (uint32_t i = 0; i < 8; ++i) {
        DoubleFromExtended(image.registers.data() + i * kRegisterBytes, &stack[(top + i) & 7]);
    }
    modified = false;
}

void FpuX87::StoreImage(FpuImage& image) {
    // The TOP field follows top before the status word is written, so that the image's
    // registers stand where its own TOP says.
    statusWord = (statusWord & ~kTopField) | ((top & 7) << kTopShift);
    SetImageDword(image, 1, statusWord);
    SetImageDword(image, 0, controlWord);
    SetImageDword(image, 2, tagWord);
    for (uint32_t i = 0; i < 8; ++i) {
        DoubleToExtended(&stack[(top + i) & 7], image.registers.data() + i * kRegisterBytes);
    }
    modified = false;
}

void FpuX87::SyncTop(const FpuImage& image) {
    if (!modified) {
        return;
    }
    statusWord = (statusWord & ~kTopField) | ((top & 7) << kTopShift);
    top = (ImageDword(image, 1) & kTopField) >> kTopShift;
}

// ---- State ----

// A refused record leaves the unit as it was.
bool FpuX87::VisitState(common::StateVisitor& s) {
    return Device::VisitState(s) && s.Atomic(*this, [&] {
        return s.Expect(kStateVersion, "VER") &&
               s.As<uint8_t>(top, "TOP", common::AtMost(uint8_t{7})) && s.Raw(stack, "STACK") &&
               s.Raw(stackX, "STACX") && s.Raw(flags, "FLAGS") && s(statusWord, "SW") &&
               s(controlWord, "CW") && s(tagWord, "TW");
    });
}

// The whole record is read before anything changes: a refused state leaves the unit as it was.
}  // namespace emu
