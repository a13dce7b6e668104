// SPDX-License-Identifier: GPL-2.0-or-later
// The plain VGA card's register file against a small model of its own, driven with the same
// random byte and word accesses of the index/data pairs, the attribute flip-flop, the DAC's
// indexes and components, the CRTC write protection and the general registers. Every byte read
// must agree with the model.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

// What a guest reads back from the ports: the stored bits of each register (the card keeps the
// whole byte where the register has no unused bits it drops), the attribute flip-flop that a
// status read resets, the DAC's separate read and write positions with 6-bit components, and
// CRTC 00h-07h write-protected by 11h bit 7 except for 07h bit 4.
struct RegisterModel {
    uint8_t misc = 0, feature = 0, enable = 0;
    uint8_t seqIndex = 0, gfxIndex = 0, crtcIndex = 0, attrIndex = 0;
    bool attrData = false;
    std::array<uint8_t, 5> seq{};
    std::array<uint8_t, 9> gfx{};
    std::array<uint8_t, 25> crtc{};
    std::array<uint8_t, 21> attr{};
    uint8_t pelMask = 0xFF, readIndex = 0, readStep = 0, writeIndex = 0, writeStep = 0;
    bool dacReading = false;
    std::array<uint8_t, 768> palette{};

    static uint8_t AttrReadMask(int i) {
        return i < 0x10 ? 0xFF : i == 0x10 ? 0xEF : i == 0x11 ? 0x3F : 0x0F;
    }

    uint8_t In(uint32_t port) {
        switch (port) {
            case 0x3C0:
                return attrIndex;
            case 0x3C1:
                return (attrIndex & 0x1F) < 21
                           ? attr[attrIndex & 0x1F] & AttrReadMask(attrIndex & 0x1F)
                           : 0xFF;
            case 0x3C3:
                return enable;
            case 0x3C4:
                return seqIndex;
            case 0x3C5:
                return seqIndex < 5 ? seq[seqIndex] : 0xFF;
            case 0x3C6:
                return pelMask;
            case 0x3C7:
                return dacReading ? 3 : 0;
            case 0x3C8:
                return writeIndex;
            case 0x3C9: {
                const uint8_t v = palette[readIndex * 3 + readStep] & 0x3F;
                if (++readStep == 3) {
                    readStep = 0;
                    ++readIndex;
                }
                return v;
            }
            case 0x3CA:
                return feature;
            case 0x3CC:
                return misc;
            case 0x3CE:
                return gfxIndex;
            case 0x3CF:
                return gfxIndex < 9 ? gfx[gfxIndex] : 0xFF;
            case 0x3B4:
            case 0x3D4:
                return crtcIndex;
            case 0x3B5:
            case 0x3D5:
                return crtcIndex < 25 ? crtc[crtcIndex] : 0xFF;
            case 0x3BA:
            case 0x3DA:  // the value follows the frame; the read resets the flip-flop
                attrData = false;
                return 0;
            default:  // input status 0
                return 0;
        }
    }

    void Out(uint32_t port, uint8_t v) {
        switch (port) {
            case 0x3C0:
                if (!attrData) {
                    attrIndex = v & 0x3F;
                } else if ((attrIndex & 0x1F) < 21) {
                    attr[attrIndex & 0x1F] = v;
                }
                attrData = !attrData;
                break;
            case 0x3C2:
                misc = v;
                break;
            case 0x3C3:
                enable = v & 0x01;
                break;
            case 0x3C4:
                seqIndex = v;
                break;
            case 0x3C5:
                if (seqIndex < 5) {
                    seq[seqIndex] = seqIndex == 3 ? v & 0x3F : v;
                }
                break;
            case 0x3C6:
                pelMask = v;
                break;
            case 0x3C7:
                readIndex = v;
                readStep = 0;
                dacReading = true;
                break;
            case 0x3C8:
                writeIndex = v;
                writeStep = 0;
                dacReading = false;
                break;
            case 0x3C9:
                palette[writeIndex * 3 + writeStep] = v;
                if (++writeStep == 3) {
                    writeStep = 0;
                    ++writeIndex;
                }
                break;
            case 0x3CE:
                gfxIndex = v & 0x0F;
                break;
            case 0x3CF:
                if (gfxIndex < 9) {
                    constexpr uint8_t kStored[9] = {0x0F, 0x0F, 0x0F, 0xFF, 0x03,
                                                    0xFF, 0xFF, 0x0F, 0xFF};
                    gfx[gfxIndex] = v & kStored[gfxIndex];
                }
                break;
            case 0x3B4:
            case 0x3D4:
                crtcIndex = v & 0x7F;
                break;
            case 0x3B5:
            case 0x3D5:
                if (crtcIndex >= 25) {
                    break;
                }
                if ((crtc[0x11] & 0x80) != 0 && crtcIndex <= 0x07) {
                    if (crtcIndex == 0x07) {
                        crtc[0x07] = static_cast<uint8_t>((crtc[0x07] & ~0x10) | (v & 0x10));
                    }
                    break;
                }
                crtc[crtcIndex] = v;
                break;
            case 0x3BA:
            case 0x3DA:
                feature = v & 0x08;
                break;
            default:
                break;
        }
    }
};

struct Access {
    bool write;
    bool word;
    uint32_t port;
    uint16_t value;
};

std::string Describe(const std::vector<Access>& accesses, size_t last) {
    std::string text;
    for (size_t k = last > 12 ? last - 12 : 0; k <= last; ++k) {
        const Access& a = accesses[k];
        char line[32];
        if (a.write) {
            std::snprintf(line, sizeof line, "out%s %03X,%0*X; ", a.word ? "w" : "", a.port,
                          a.word ? 4 : 2, a.value);
        } else {
            std::snprintf(line, sizeof line, "in%s %03X; ", a.word ? "w" : "", a.port);
        }
        text += line;
    }
    return text;
}

// Mostly indexes in range, a quarter of them any byte; word accesses on the index ports. The
// attribute port and the DAC's data port come up more often, so that runs of them between
// status reads and index writes exercise the flip-flop and the component steps.
std::vector<Access> RandomAccesses(uint32_t seed, size_t count) {
    static constexpr uint32_t kPorts[] = {0x3C0, 0x3C0, 0x3C0, 0x3C0, 0x3C1, 0x3C1, 0x3C2,
                                          0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8, 0x3C9,
                                          0x3C9, 0x3C9, 0x3CA, 0x3CC, 0x3CE, 0x3CF, 0x3D4,
                                          0x3D5, 0x3D5, 0x3DA, 0x3B4, 0x3B5, 0x3BA};
    std::mt19937 rng(seed);
    std::vector<Access> accesses;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t port = kPorts[rng() % std::size(kPorts)];
        const uint32_t r = rng();
        Access a{(r & 0x01) != 0, false, port, static_cast<uint16_t>((r >> 8) & 0xFF)};
        const bool inRange = (r & 0x06) != 0;
        switch (port) {
            case 0x3C4:
            case 0x3CE:
            case 0x3D4:
            case 0x3B4:
                a.value = inRange ? static_cast<uint16_t>((r >> 8) % 25) : a.value;
                break;
            case 0x3C0:
                a.value =
                    inRange ? static_cast<uint16_t>(((r >> 8) % 21) | ((r >> 16) & 0x20)) : a.value;
                break;
            default:
                break;
        }
        const bool pairPort = port == 0x3C0 || port == 0x3C4 || port == 0x3C6 || port == 0x3C8 ||
                              port == 0x3CE || port == 0x3D4 || port == 0x3B4;
        if (pairPort && (r & 0x08) != 0) {
            a.word = true;
            a.value = static_cast<uint16_t>(a.value | (((r >> 20) & 0xFF) << 8));
        }
        accesses.push_back(a);
    }
    return accesses;
}

TEST(VgaRegisterModel, RandomAccessesReadBackAsTheModelSays) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        VgaMachine machine;
        machine.card->DefaultKind = VgaCard::kKindDefault;
        ASSERT_TRUE(machine.StartAt());
        RegisterModel model;
        auto both = [&](uint32_t port, uint8_t value) {
            machine.Out(port, value);
            model.Out(port, value);
        };
        // Both start from mode 03h's registers and a loaded palette.
        const vga_test::ModeRegisters& mode = vga_test::kMode03;
        both(0x3C2, mode.misc);
        both(0x3D4, 0x11);
        both(0x3D5, 0x00);
        for (uint8_t i = 0; i < 25; ++i) {
            both(0x3D4, i);
            both(0x3D5, mode.crtc[i]);
        }
        for (uint8_t i = 0; i < 5; ++i) {
            both(0x3C4, i);
            both(0x3C5, mode.sequencer[i]);
        }
        for (uint8_t i = 0; i < 9; ++i) {
            both(0x3CE, i);
            both(0x3CF, mode.graphics[i]);
        }
        machine.In(0x3DA);
        model.In(0x3DA);
        for (uint8_t i = 0; i < 21; ++i) {
            both(0x3C0, i);
            both(0x3C0, mode.attribute[i]);
        }
        both(0x3C0, 0x20);
        both(0x3C8, 0x00);
        for (int i = 0; i < 768; ++i) {
            both(0x3C9, static_cast<uint8_t>(i * 7));
        }
        both(0x3DA, 0x00);
        both(0x3C3, 0x01);

        const std::vector<Access> accesses = RandomAccesses(seed, 300);
        for (size_t k = 0; k < accesses.size(); ++k) {
            const Access& a = accesses[k];
            if (a.write && a.word) {
                machine.ports->WriteWord(a.port, a.value);
                model.Out(a.port, static_cast<uint8_t>(a.value));
                model.Out(a.port + 1, static_cast<uint8_t>(a.value >> 8));
                continue;
            }
            if (a.write) {
                both(a.port, static_cast<uint8_t>(a.value));
                continue;
            }
            uint8_t retry = 0;
            const uint32_t got =
                a.word ? machine.ports->ReadWord(a.port, 0, &retry) : machine.In(a.port);
            uint32_t want = model.In(a.port);
            if (a.word) {
                want |= static_cast<uint32_t>(model.In(a.port + 1)) << 8;
            }
            // Input status 0 and 1 follow the frame and the retrace; only their side effects
            // are modelled.
            if (a.port == 0x3C2 || a.port == 0x3DA || a.port == 0x3BA) {
                continue;
            }
            ASSERT_EQ(got, want) << "seed " << seed << ", access " << k << ": "
                                 << Describe(accesses, k);
        }
    }
}

}  // namespace
}  // namespace emu
