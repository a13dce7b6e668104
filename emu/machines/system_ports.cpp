// SPDX-License-Identifier: GPL-2.0-or-later
// The system ports that the machine itself answers: the 8255's ports A-C (keyboard data or the
// configuration switches at 60h, system control at 61h, the switch nibble and timer channel 2's
// output at 62h) and the model-specific ports the ROM loader chooses (64h on the Olivetti M24,
// 3DFh for the CGA font RAM on the ES-184x and MK-88, the Poisk-1's video latches at 68h and 6Ah).
#include <algorithm>

#include "emu/core/machine.h"
#include "emu/devices/pit_channel.h"
#include "emu/devices/pit_chip.h"
#include "emu/devices/ppi8255.h"
#include "emu/devices/xt_keyboard.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/storage/fdc_nec765.h"
#include "emu/video/cga_card.h"

namespace emu {

namespace {

// Port numbers.
constexpr uint16_t kPortA = 0x60;
constexpr uint16_t kPortB = 0x61;
constexpr uint16_t kPortC = 0x62;
constexpr uint16_t kM24Port = 0x64;
constexpr uint16_t kPoiskMode = 0x68;
constexpr uint16_t kPoiskColour = 0x6A;
constexpr uint16_t kFontRamPort = 0x3DF;

// Port B (61h) bits.
constexpr uint8_t kTimerGate = 0x01;
constexpr uint8_t kSpeakerData = 0x02;
constexpr uint8_t kSwitchNibble = 0x08;
// Low holds the keyboard's clock line low; the self test resets the keyboard with it.
constexpr uint8_t kKeyboardClock = 0x40;
// Clears the keyboard's shift register and holds it clear: the acknowledge of a code.
constexpr uint8_t kKeyboardAck = 0x80;

// The 5150's port 61h bit 2 shows SW2 switches 1-4 on port 62h when set, switch 5 when clear;
// its bit 3 drives the cassette motor.
constexpr uint8_t kSw2LowHalf = 0x04;

// Switch bytes: bit 0 diskettes present, bits 2-3 planar memory, bits 4-5 the initial video
// mode (80x25 colour), bits 6-7 the drive count minus one; bit 1 the coprocessor socket.
constexpr uint8_t kSwitchesWithDrives = 0x23;
constexpr uint8_t kSwitchesNoDrives = 0x22;
constexpr int kPlanarShift = 2;
constexpr uint8_t kHighNibble = 0x06;
// SW1 1-4 without the planar memory pair: normal self test (no loop) and the coprocessor.
constexpr uint8_t kLowNibble = 0x03;
// Port C (62h) bit 5: timer channel 2's OUT, on every model of the family (PC5 of the 8255).
constexpr uint8_t kTimer2Out = 0x20;
constexpr uint8_t kM24Answer = 0xF0;

// The 5150's first system board, the one its ROM releases 1 and 2 were made for, holds four banks
// of 16 KB; later boards of the 5150 and every XT board hold four banks of 64 KB.
bool HasSmallBanks(int32_t kind, int32_t subModel) {
    return kind == kKindPc5150 && (subModel == 0x10 || subModel == 0x11);
}

}  // namespace

// SW1 3-4: the banks filled on the system board, less one (none counts as one, the least a
// board runs with); RAM beyond the board sits on expansion cards.
uint8_t PcXtMachine::PlanarMemoryBits() const {
    const int32_t bankKb = HasSmallBanks(kind, subModel) ? 16 : 64;
    const int32_t banks = std::clamp(PowerOnRamKb() / bankKb, 1, 4);
    return static_cast<uint8_t>(banks - 1);
}

// The 5150's SW2: the RAM above 64 KB in 32 KB steps, on switches 1-5.
uint8_t PcXtMachine::Sw2MemorySwitches() const {
    const int32_t steps = std::clamp((PowerOnRamKb() - 64) / 32, 0, 0x1F);
    return static_cast<uint8_t>(steps);
}

uint8_t PcXtMachine::SwitchByte() const {
    const int drivesFitted = fdc != nullptr ? fdc->DriveCount() : 0;
    const uint8_t planar = static_cast<uint8_t>(PlanarMemoryBits() << kPlanarShift);
    if (drivesFitted <= 0) {
        return static_cast<uint8_t>(kSwitchesNoDrives | planar);
    }
    return static_cast<uint8_t>(((drivesFitted - 1) << 6) | kSwitchesWithDrives | planar);
}

uint8_t PcXtMachine::SwitchNibble(uint8_t control) const {
    if (kind == kKindPc5150) {
        const uint8_t sw2 = Sw2MemorySwitches();
        return (control & kSw2LowHalf) != 0 ? static_cast<uint8_t>(sw2 & 0x0F)
                                            : static_cast<uint8_t>((sw2 >> 4) & 0x01);
    }
    if ((control & kSwitchNibble) != 0) {
        return kHighNibble;
    }
    return static_cast<uint8_t>(kLowNibble | (PlanarMemoryBits() << kPlanarShift));
}

bool PcXtMachine::ReadSystemPort(void* context, uint32_t port, uint32_t size, void* value,
                                 uint8_t quiet) {
    if (size != 1) {
        return false;
    }
    return static_cast<PcXtMachine*>(context)->ReadSystemPort(
        static_cast<uint16_t>(port), static_cast<uint8_t*>(value), quiet != 0);
}

bool PcXtMachine::WriteSystemPortChecked(void* context, uint32_t port, uint32_t size,
                                         const void* value) {
    if (size != 1) {
        return false;
    }
    return static_cast<PcXtMachine*>(context)->WriteSystemPort(static_cast<uint16_t>(port),
                                                               *static_cast<const uint8_t*>(value));
}

bool PcXtMachine::ReadSystemPort(uint16_t port, uint8_t* value, bool quiet) {
    const uint8_t control = static_cast<uint8_t>(ppi->regB);
    switch (port) {
        case kPortA:
            if ((control & kKeyboardAck) != 0) {
                *value = SwitchByte();
                return true;
            }
            *value = static_cast<uint8_t>(keyboard->ReadKey(quiet));
            // The Poisk-1 has no acknowledge line: reading the key consumes it. The debugger's
            // quiet read leaves the buffer alone.
            if (kind == kKindPoisk1 && !quiet) {
                keyboard->ProcessKey();
            }
            return true;
        case kPortB:
            *value = static_cast<uint8_t>(control & ~kKeyboardAck);
            return true;
        case kPortC: {
            // OUT of the speaker channel up to the processor's clock: programs time short delays
            // by polling it. The debugger's read shows it as the last evaluation left it.
            PitChannel* speaker = pit->GetChannel(2);
            if (!quiet) {
                speaker->Update();
            }
            const uint8_t out = speaker->State().out ? kTimer2Out : 0;
            *value = static_cast<uint8_t>(SwitchNibble(control) | out);
            return true;
        }
        case kM24Port:
            *value = kM24Answer;
            return true;
        case kPoiskMode:
        case kPoiskColour:
            if (uint8_t* latch = VideoLatch(port)) {
                *value = *latch;
                return true;
            }
            break;
        case kFontRamPort:
            *value = cga->FontRamMapped ? 1 : 0;
            return true;
        default:
            break;
    }
    *value = 0;
    return false;
}

bool PcXtMachine::WriteSystemPort(uint16_t port, uint8_t value) {
    switch (port) {
        case kPortB:
            return WriteSystemControl(value);
        case kPortC:
            return true;
        case kPoiskMode:
        case kPoiskColour:
            if (uint8_t* latch = VideoLatch(port)) {
                *latch = value;
                return WriteVideoLatches();
            }
            return false;
        case kFontRamPort:
            cga->SetFontRamWindow((value & 1) != 0);
            return true;
        default:
            return false;
    }
}

bool PcXtMachine::WriteSystemControl(uint8_t value) {
    // The Poisk-1 has no acknowledge line: its port 60h read took the code already, and a
    // handler written for the IBM PC that pulses bit 7 afterwards must not take the next one.
    const bool acknowledge = kind != kKindPoisk1 && (value & kKeyboardAck) != 0;
    if (acknowledge && !keyboard->ProcessKey()) {
        // A break on the keyboard's trace leaves the timer alone.
        return true;
    }
    // The keyboard sends (its reset answer included) only while the register is not held clear.
    // A break may abandon the write only when no code was taken off already. The Poisk-1 has no
    // such line: reading its port 60h takes the code.
    if (kind != kKindPoisk1 &&
        !keyboard->SetClockLine((value & kKeyboardClock) != 0, !acknowledge, !acknowledge)) {
        return true;
    }
    PitChannel* speaker = pit->GetChannel(2);
    speaker->SetGate((value & kTimerGate) != 0);
    speaker->SetSpeakerEnable((value & kSpeakerData) != 0, !acknowledge, false);
    return true;
}

bool PcXtMachine::WriteVideoLatches() {
    const uint8_t* modeLatch = VideoLatch(kPoiskMode);
    const uint8_t* colourLatch = VideoLatch(kPoiskColour);
    const uint8_t a = *modeLatch;
    const uint8_t b = *colourLatch;
    const auto bit = [](uint8_t v, int n) { return static_cast<uint8_t>((v >> n) & 1); };
    // Mode: 80 columns and 640 dots from 68h bit 7, text from bit 6, black and white from 6Ah
    // bit 6; video always on.
    const uint8_t mode = static_cast<uint8_t>(bit(a, 7) | ((bit(a, 6) ^ 1) << 1) |
                                              (bit(b, 6) << 2) | 0x08 | (bit(a, 7) << 4));
    // Colour: 68h carries red, green, blue in bits 0-2 (the CGA's order reversed), the intensity
    // in bit 5 and the palette in bit 4.
    const uint8_t colour = static_cast<uint8_t>(bit(a, 2) | (bit(a, 1) << 1) | (bit(a, 0) << 2) |
                                                (bit(a, 5) << 4) | (bit(a, 4) << 5));
    SuspendBreaks(true);
    cga->WriteMode(mode);
    cga->WriteColor(colour);
    SuspendBreaks(false);
    return true;
}

}  // namespace emu
