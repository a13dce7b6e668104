// SPDX-License-Identifier: GPL-2.0-or-later
// The record readers of saved states: the records of a fixed layout in order, as a loader asks
// for them, then every reader in turn over whatever follows.
#include <memory>

#include "common/state_block.h"
#include "fuzz_support.h"

namespace {

using common::NarrowString;
using common::StateBlock;
using common::WideString;

// Feeds mutated state blocks to the readers of StateBlock and StringIO. The seeds come from
// WriteLayout, whose records match the chain of reads in Run, so mutations start from input that
// the chain is meant to follow to its closing marker. Run goes over one stream twice, first as
// that layout and then, after a seek back to the start, with nine reader calls in rotation. No
// result is compared, so a finding is a failure inside the readers.
const NarrowString kBlock("_DEV");

// Writes the layout that Read expects; answers false at the first failed write.
bool WriteLayout(StateBlock& block, uint32_t seed) {
    const uint8_t u8 = static_cast<uint8_t>(seed);
    const uint16_t u16 = static_cast<uint16_t>(seed * 3);
    const uint32_t u32 = seed * 0x10001u;
    // Widened before the shift, since shifting 32 bits by 33 would be undefined; seed 1 gives
    // 0x200000000, with bits in the upper half alone.
    const uint64_t u64 = uint64_t{seed} << 33;
    const int8_t s8 = -1;
    const int16_t s16 = -2;
    const int32_t s32 = -3;
    const int64_t s64 = -4;
    const bool flag = (seed & 1) != 0;
    uint8_t blob[40] = {};
    for (size_t i = 0; i < sizeof(blob); ++i) {
        // Wraps at 256: seed 0xFF gives 0xFF, 0x00, 0x01 and so on up to 0x26.
        blob[i] = static_cast<uint8_t>(seed + i);
    }
    WideString wide("wide");
    // Names, types and order have to stay in step with the reads in Run; a record changed on one
    // side only would end the first pass there.
    return block.WriteMarker(StateBlock::kBlockOpen, kBlock) &&
           block.WriteU8(&u8, NarrowString("VER")) && block.WriteU16(&u16, NarrowString("W")) &&
           block.WriteU32(&u32, NarrowString("D")) && block.WriteU64(&u64, NarrowString("Q")) &&
           block.WriteS8(&s8, NarrowString("s8")) && block.WriteS16(&s16, NarrowString("s16")) &&
           block.WriteS32(&s32, NarrowString("s32")) && block.WriteS64(&s64, NarrowString("s64")) &&
           block.WriteBool(&flag, NarrowString("F")) &&
           block.WriteText(NarrowString("owner.name"), NarrowString("T")) &&
           block.WriteText(wide, WideString("TW")) &&
           block.WriteBlob(blob, sizeof(blob), NarrowString("B")) &&
           block.WriteMarker(StateBlock::kBlockClose, kBlock);
}

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    // 0 clears the flag and the unsigned fields, 1 sets the flag, and 0xFF gives 0x2FD in the
    // 16-bit field and 0x00FF00FF in the 32-bit one.
    for (uint32_t seed : {0u, 1u, 0xFFu}) {
        seeds.push_back(fuzz::Written([&](StateBlock& block) { WriteLayout(block, seed); }));
    }
    return seeds;
}

void Run(const uint8_t* data, size_t size) {
    fuzz::Reader input(data, size);
    StateBlock block(&input.stream);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int8_t s8 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    int64_t s64 = 0;
    bool flag = false;
    NarrowString text;
    WideString wide;
    uint8_t blob[40];
    NarrowString name;
    // The layout as a loader reads it; the first mismatch ends it, as it ends a load.
    (void)(block.ReadMarker(&kBlock, StateBlock::kBlockOpen, nullptr) &&
           block.ReadU8(&u8, NarrowString("VER")) && block.ReadU16(&u16, NarrowString("W")) &&
           block.ReadU32(&u32, NarrowString("D")) && block.ReadU64(&u64, NarrowString("Q")) &&
           block.ReadS8(&s8, NarrowString("s8")) && block.ReadS16(&s16, NarrowString("s16")) &&
           block.ReadS32(&s32, NarrowString("s32")) && block.ReadS64(&s64, NarrowString("s64")) &&
           block.ReadBool(&flag, NarrowString("F")) && block.ReadText(text, NarrowString("T")) &&
           block.ReadText(wide, WideString("TW")) &&
           block.ReadBlob(blob, sizeof(blob), NarrowString("B")) &&
           block.ReadMarker(nullptr, StateBlock::kBlockClose, &name));

    // Every reader at every position that is left.
    input.stream.Seek(0);
    // The cap bounds the work on long inputs: if no reader ever moved, the nudge below would
    // advance 455 bytes in 4096 steps.
    for (int step = 0; step < 4096 && input.stream.Position() < input.stream.Size(); ++step) {
        const int64_t before = input.stream.Position();
        switch (step % 9) {
            case 0:
                block.ReadMarker(nullptr, StateBlock::kBlockOpen, &name);
                break;
            case 1:
                block.ReadText(text, NarrowString("T"));
                break;
            case 2:
                block.ReadText(wide, WideString("TW"));
                break;
            case 3:
                block.ReadBlob(blob, sizeof(blob), NarrowString("B"));
                break;
            case 4:
                block.ReadU64(&u64, NarrowString("Q"));
                break;
            case 5:
                common::StringIO::ReadString(input.stream);
                break;
            case 6:
                common::StringIO::ReadString(input.stream, wide);
                break;
            case 7:
                block.ExpectName(NarrowString("_DEV"));
                break;
            default:
                block.ReadBool(&flag, NarrowString("F"));
                break;
        }
        // The nudge waits for the last reader of a round, so that the others get their try at a
        // stuck offset too: stuck at 10, steps 0 to 8 read at 10 and step 9 starts at 11.
        if (input.stream.Position() == before && step % 9 == 8) {
            input.stream.Seek(before + 1);
        }
    }
}

}  // namespace

QDE_FUZZ_TARGET(state_records, Seeds, Run);
