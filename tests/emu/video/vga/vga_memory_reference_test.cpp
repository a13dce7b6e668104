// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA card's processor data path against a model of the graphics controller and sequencer
// written from the VGA's register descriptions: random sequences of register writes (set/reset,
// enable set/reset, colour compare, rotate and logical operation, read map select, read and
// write modes, memory map select, colour don't care, bit mask, map mask, memory mode), byte, word
// and dword reads and writes through the window, frame preparations (which change the memory-map
// handlers) and state round trips. Every read, the latches and the four planes are compared step
// by step. The model keeps the card's storage conventions: odd/even bytes in entry offset >> 1,
// chain-4 bytes as a flat array that the write and read modes do not reach, the sequencer's
// odd/even bit for reads as well as writes, and 64 KB of planar addresses per bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "emu/core/emu_test_support.h"
#include "emu/video/vga/vga_card.h"
#include "vga_test_support.h"

namespace emu {
namespace {

using vga_test::VgaMachine;

class Model {
public:
    explicit Model(uint32_t entries) : mem(entries) {}

    uint8_t seq[5] = {};
    uint8_t gfx[9] = {};
    std::vector<std::array<uint8_t, 4>> mem;
    std::array<uint8_t, 4> latch = {};
    // Bank offsets in bytes (the chips' bank registers).
    uint32_t readOffset = 0;
    uint32_t writeOffset = 0;

    bool Chain4() const { return (seq[4] & 0x08) != 0; }
    bool OddEven() const { return (seq[4] & 0x04) == 0; }

    uint8_t Read(uint32_t address) {
        const int64_t offset = Decode(address);
        if (offset < 0) {
            return 0xFF;
        }
        const auto o = static_cast<uint32_t>(offset);
        const int64_t e = Entry(o, readOffset);
        latch = e < static_cast<int64_t>(mem.size())
                    ? mem[static_cast<size_t>(e)]
                    : std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF};
        if (Chain4()) {
            return latch[o & 3];
        }
        if ((gfx[5] & 0x08) != 0) {
            // Colour compare over the planes that colour don't care selects.
            uint8_t result = 0xFF;
            for (int i = 0; i < 4; ++i) {
                if (((gfx[7] >> i) & 1) != 0) {
                    const uint8_t colour = ((gfx[2] >> i) & 1) != 0 ? 0xFF : 0x00;
                    result &= static_cast<uint8_t>(~(latch[i] ^ colour));
                }
            }
            return result;
        }
        const int plane = OddEven() ? (gfx[4] & 2) | (o & 1) : gfx[4] & 3;
        return latch[static_cast<size_t>(plane)];
    }

    void Write(uint32_t address, uint8_t v) {
        const int64_t offset = Decode(address);
        if (offset < 0) {
            return;
        }
        const auto o = static_cast<uint32_t>(offset);
        const int64_t e = Entry(o, writeOffset);
        if (e >= static_cast<int64_t>(mem.size())) {
            return;
        }
        auto& entry = mem[static_cast<size_t>(e)];
        if (Chain4()) {
            entry[o & 3] = v;
            return;
        }
        uint8_t enable = seq[2] & 0x0F;
        if (OddEven()) {
            enable &= (o & 1) != 0 ? 0x0A : 0x05;
        }
        const uint8_t rotated = Rotate(v, gfx[3] & 7);
        const uint8_t bitMask = gfx[8];
        for (int i = 0; i < 4; ++i) {
            if (((enable >> i) & 1) == 0) {
                continue;
            }
            const uint8_t l = latch[static_cast<size_t>(i)];
            const uint8_t setReset = ((gfx[0] >> i) & 1) != 0 ? 0xFF : 0x00;
            uint8_t data = 0;
            uint8_t mask = bitMask;
            switch (gfx[5] & 3) {
                case 0:
                    data = ((gfx[1] >> i) & 1) != 0 ? setReset : rotated;
                    break;
                case 1:
                    data = l;
                    mask = 0xFF;
                    break;
                case 2:
                    data = ((v >> i) & 1) != 0 ? 0xFF : 0x00;
                    break;
                default:
                    data = setReset;
                    mask = rotated & bitMask;
                    break;
            }
            if ((gfx[5] & 3) != 1) {
                data = Logical(data, l);
            }
            entry[static_cast<size_t>(i)] = static_cast<uint8_t>((data & mask) | (l & ~mask));
        }
    }

private:
    // The offset in the range that the memory map select decodes, or -1 outside it.
    int64_t Decode(uint32_t address) const {
        static constexpr uint32_t kFirst[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
        static constexpr uint32_t kSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
        const int select = (gfx[6] >> 2) & 3;
        if (address < kFirst[select] || address - kFirst[select] >= kSize[select]) {
            return -1;
        }
        return address - kFirst[select];
    }
    int64_t Entry(uint32_t o, uint32_t bank) const {
        o &= 0xFFFF;
        if (Chain4()) {
            return (int64_t{bank} + o) >> 2;
        }
        return int64_t{bank} + (OddEven() ? o >> 1 : o);
    }
    static uint8_t Rotate(uint8_t v, int n) {
        return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
    }
    uint8_t Logical(uint8_t d, uint8_t l) const {
        switch ((gfx[3] >> 3) & 3) {
            case 0:
                return d;
            case 1:
                return d & l;
            case 2:
                return d | l;
            default:
                return d ^ l;
        }
    }
};

struct Case {
    const char* what;
    const vga_test::ModeRegisters* mode;
    // Also the sequencer's memory mode, the memory map select and odd/even settings that no BIOS
    // mode uses; with kKindEt4000 the Tseng chip's banks too.
    bool unusual;
    int32_t kind;
    uint32_t seed;
};

// One random sequence; the first difference fails the test with the step that shows it.
void RunSequence(const Case& c) {
    std::mt19937 random(c.seed);
    auto next = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
    std::unique_ptr<vga_test::ChipBoard> board;
    std::unique_ptr<VgaMachine> plain;
    if (c.kind != 0) {
        board = std::make_unique<vga_test::ChipBoard>(c.kind);
        ASSERT_TRUE(board->started);
    } else {
        plain = std::make_unique<VgaMachine>();
        ASSERT_TRUE(plain->StartAt());
    }
    VgaMachine& m = board != nullptr ? board->machine : *plain;
    VgaCard& card = *m.card;
    m.SetMode(*c.mode);
    const auto entries = static_cast<uint32_t>(card.MemorySize) / 4;
    Model ref(entries);
    std::memcpy(ref.seq, c.mode->sequencer, sizeof(ref.seq));
    std::memcpy(ref.gfx, c.mode->graphics, sizeof(ref.gfx));
    // The first 256 KB random in both; the rest of a larger card is zero in both.
    for (uint32_t e = 0; e < std::min(entries, 0x10000u); ++e) {
        const uint32_t planes = static_cast<uint32_t>(random());
        std::memcpy(card.Memory + e * 4, &planes, 4);
        std::memcpy(ref.mem[e].data(), &planes, 4);
    }
    static constexpr uint32_t kWindowOf[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    // A small area that the accesses keep returning to, now and then anywhere in the window.
    const uint32_t area = kWindowOf[(ref.gfx[6] >> 2) & 3] + next(0x100) * 0x10;
    auto address = [&](uint32_t size) {
        const uint32_t far = next(8) == 0 ? next(0x20000) : 0;
        return std::min(0xA0000 + ((area + next(0x40) + far - 0xA0000) & 0x1FFFF), 0xC0000 - size);
    };
    for (int step = 0; step < 250; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = next(100);
        if (op < 14) {
            static constexpr uint8_t kIndexes[] = {0, 1, 2, 3, 4, 5, 5, 7, 8, 8, 6};
            const uint8_t i = kIndexes[next(c.unusual ? 11 : 10)];
            auto v = static_cast<uint8_t>(next(256));
            if (next(2) == 0) {
                // A plain value (no rotate, set/reset or logical operation, a full bit mask,
                // read mode 0), which the handlers serve by their short paths.
                v = i == 8             ? uint8_t{0xFF}
                    : i == 4 || i == 5 ? static_cast<uint8_t>(v & 0x03)
                                       : uint8_t{0};
            }
            if (i == 5 && !c.unusual) {
                // The host odd/even bit as the BIOS sets it beside the sequencer's.
                v = static_cast<uint8_t>((v & 0x6B) | (ref.OddEven() && !ref.Chain4() ? 0x10 : 0));
            }
            if (i == 6) {
                // Graphics and chain odd/even stay; the memory map select changes.
                v = static_cast<uint8_t>((ref.gfx[6] & 0x03) | (v & 0x0C));
            }
            m.Gfx(i, v);
            ref.gfx[i] = v;
        } else if (op < 18) {
            const auto v = static_cast<uint8_t>(next(256));
            m.Seq(0x02, v);
            ref.seq[2] = v;
        } else if (op < 20 && c.unusual) {
            static constexpr uint8_t kMemoryModes[] = {0x02, 0x06, 0x0E, 0x0A,
                                                       0x00, 0x04, 0x08, 0x0C};
            const uint8_t v = kMemoryModes[next(8)];
            m.Seq(0x04, v);
            ref.seq[4] = v;
        } else if (op < 26) {
            card.PrepareFrame();
        } else if (op < 28 && c.kind == 0) {
            // (A chip card's megabytes would make the round trips slow.)
            ASSERT_TRUE(test::LoadObjectBytes(card, test::SaveObjectBytes(card)));
        } else if (op < 30 && c.kind == VgaCard::kKindEt4000) {
            // Read bank in the high nibble, write bank in the low one.
            const auto v = static_cast<uint8_t>(next(256));
            m.Out(0x3CD, v);
            ref.readOffset = (v >> 4) * 0x10000u;
            ref.writeOffset = (v & 0x0Fu) * 0x10000u;
        } else if (op < 62) {
            const uint32_t size = next(8) == 0 ? 4 : next(3) == 0 ? 2 : 1;
            const uint32_t a = address(size);
            const auto v = static_cast<uint32_t>(random());
            if (size == 4) {
                m.memory->WriteDword(a, v);
            } else if (size == 2) {
                m.memory->WriteWord(a, static_cast<uint16_t>(v));
            } else {
                m.memory->WriteByte(a, static_cast<uint8_t>(v));
            }
            for (uint32_t i = 0; i < size; ++i) {
                ref.Write(a + i, static_cast<uint8_t>(v >> (8 * i)));
            }
        } else {
            const uint32_t size = next(8) == 0 ? 4 : next(3) == 0 ? 2 : 1;
            const uint32_t a = address(size);
            const uint32_t got = size == 4   ? m.memory->ReadDword(a, 0)
                                 : size == 2 ? m.memory->ReadWord(a, 0)
                                             : m.memory->ReadByte(a, 0);
            uint32_t want = 0;
            for (uint32_t i = 0; i < size; ++i) {
                want |= uint32_t{ref.Read(a + i)} << (8 * i);
            }
            ASSERT_EQ(got, want) << "read of " << size << " at " << std::hex << a;
        }
        uint32_t latches = 0;
        std::memcpy(&latches, ref.latch.data(), 4);
        ASSERT_EQ(card.Latches, latches);
        // A card larger than 256 KB is compared whole every 25 steps.
        const uint32_t compared = entries <= 0x10000 || step % 25 == 24 ? entries : 0x10000;
        if (std::memcmp(card.Memory, ref.mem.data(), size_t{compared} * 4) != 0) {
            for (uint32_t e = 0; e < compared; ++e) {
                uint32_t got = 0;
                uint32_t want = 0;
                std::memcpy(&got, card.Memory + e * 4, 4);
                std::memcpy(&want, ref.mem[e].data(), 4);
                ASSERT_EQ(got, want) << "entry " << std::hex << e;
            }
        }
    }
}

TEST(VgaMemoryReference, RandomSequencesAgreeWithTheModel) {
    const Case cases[] = {
        {"mode 12h", &vga_test::kMode12, false, 0, 1},
        {"mode 13h", &vga_test::kMode13, false, 0, 2},
        {"mode 03h", &vga_test::kMode03, false, 0, 3},
        {"mode 12h, unusual settings", &vga_test::kMode12, true, 0, 4},
        {"mode 13h, unusual settings", &vga_test::kMode13, true, 0, 5},
        {"mode 03h, unusual settings", &vga_test::kMode03, true, 0, 6},
        {"mode 12h, Tseng banks", &vga_test::kMode12, true, VgaCard::kKindEt4000, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSequence(c);
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace emu
