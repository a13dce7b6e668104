// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM sets of the models that run real firmware: which image files each sub-model loads,
// where they go and which sizes they may have, then the set's patches and character generator.
// The images are the user's: they are looked for under the names below in the configuration
// folders of the machine (rom_loader.h). "Qor PC/XT" builds its BIOS itself and loads nothing.
//
// Images load in table order and the first one that fails ends the set; the loaders have logged
// why. Where a set's second image depends on which name the first was found under, the loader's
// 1-based name index chooses.
#include "emu/machines/rom_sets.h"

#include <cstring>

#include "common/stream.h"
#include "emu/core/rom_loader.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/machines/submodels.h"
#include "emu/video/cga_card.h"

namespace emu {

namespace {

using common::NarrowString;
using common::PathString;

constexpr uint32_t kEndOfMemory = 0x100000;
constexpr uint32_t k2K = 0x800;
constexpr uint32_t k8K = 0x2000;
constexpr uint32_t k16K = 0x4000;
constexpr uint32_t k32K = 0x8000;
constexpr uint32_t k64K = 0x10000;
constexpr int32_t kClonePort = 0x64;
constexpr int32_t kEsPort = 0x3DF;
constexpr int32_t kPoiskPort68 = 0x68;
constexpr int32_t kPoiskPort6A = 0x6A;

constexpr const char* kIbmCharset = "5788005.u33";
// Where the colour adapter's font starts in that chip.
constexpr int64_t kIbmColourFont = 0x1800;

// A name list of up to five alternatives; the unused ones stay empty.
struct Names {
    PathString n[5];
    Names(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr,
          const char* e = nullptr) {
        const char* given[5] = {a, b, c, d, e};
        for (int i = 0; i < 5; ++i) {
            if (given[i] != nullptr) {
                n[i] = PathString(given[i]);
            }
        }
    }
};

// The image loads of one set on the machine.
class SetLoader {
public:
    explicit SetLoader(PcXtMachine& machine) : m_(machine) {}

    // Rule "end at 1 MB": the last byte at FFFFFh.
    int EndingAt1M(uint32_t minSize, uint32_t maxSize, const char* description,
                   const Names& names) {
        const NarrowString text(description);
        const int found = LoadRomEndingAt(m_, kEndOfMemory, minSize, maxSize, text, names.n[0],
                                          names.n[1], names.n[2], names.n[3], names.n[4]);
        if (found == 0) {
            ReportTooLarge(maxSize, names);
        }
        return found;
    }

    int At(uint32_t address, uint32_t minSize, uint32_t maxSize, const char* description,
           const Names& names) {
        return LoadRomToMemory(m_, address, minSize, maxSize, NarrowString(description), names.n[0],
                               names.n[1], names.n[2], names.n[3], names.n[4]);
    }

    // Rule "interleaved pair": fileSize bytes from each file, which together fill their place in
    // the ROM to the byte.
    bool Pair(uint32_t address, uint32_t fileSize, const char* description, const char* even,
              const char* odd, const char* even2 = nullptr, const char* odd2 = nullptr) {
        if (!PairFileFits(fileSize, even, even2)) {
            return false;
        }
        const PathString none;
        return LoadRomPair(m_, address, NarrowString(description), PathString(even),
                           PathString(odd), even2 != nullptr ? PathString(even2) : none,
                           odd2 != nullptr ? PathString(odd2) : none);
    }

    // Four images of 8 KB at F6000h, F8000h, FA000h and FC000h.
    bool Basic4(const char* n1, const char* n2, const char* n3, const char* n4) {
        const char* names[4] = {n1, n2, n3, n4};
        const char* descriptions[4] = {"ROM BASIC 1/4", "ROM BASIC 2/4", "ROM BASIC 3/4",
                                       "ROM BASIC 4/4"};
        for (uint32_t i = 0; i < 4; ++i) {
            if (At(0xF6000 + i * k8K, k8K, k8K, descriptions[i], Names(names[i])) == 0) {
                return false;
            }
        }
        return true;
    }

    // Four pairs of 2 KB files at FC000h, FD000h, FE000h and FF000h; alternatives[i] may be
    // null.
    bool Pairs4(const char* const (&even)[4], const char* const (&odd)[4],
                const char* const (&even2)[4], const char* const (&odd2)[4]) {
        const char* descriptions[4] = {"BIOS 1/4", "BIOS 2/4", "BIOS 3/4", "BIOS 4/4"};
        for (uint32_t i = 0; i < 4; ++i) {
            if (!Pair(0xFC000 + i * 0x1000, k2K, descriptions[i], even[i], odd[i], even2[i],
                      odd2[i])) {
                return false;
            }
        }
        return true;
    }

private:
    // A short pair would leave the top of the ROM (the reset vector) blank and a long one run
    // over the next pair or past the end of memory, both without a word from the pair loader,
    // which only compares the two files. The even file found (the odd one must match it) is
    // measured first; one not found is left to the loader's not-found lines.
    bool PairFileFits(uint32_t fileSize, const char* even, const char* even2) {
        for (const char* name : {even, even2}) {
            if (name == nullptr) {
                return true;
            }
            PathString path;
            common::FileStream stream;
            if (!BuildSearchPaths(m_, PathString(name), path) || !stream.Open(path, false) ||
                stream.Size() == 0) {
                continue;
            }
            if (stream.Size() < static_cast<int64_t>(fileSize)) {
                m_.Log("[ERROR] File \"%s\" is too small to be loaded (<%ld)!", name,
                       static_cast<long>(fileSize));
                return false;
            }
            if (stream.Size() > static_cast<int64_t>(fileSize)) {
                m_.Log("[ERROR] File \"%s\" is too big to be loaded (>%ld)!", name,
                       static_cast<long>(fileSize));
                return false;
            }
            return true;
        }
        return true;
    }

    // The end-at-1 MB loader refuses an image larger than the address space without a word;
    // the user gets the size line the set's limit would have given.
    void ReportTooLarge(uint32_t maxSize, const Names& names) {
        for (const PathString& name : names.n) {
            if (name.IsEmpty()) {
                return;
            }
            PathString path;
            common::FileStream stream;
            if (!BuildSearchPaths(m_, name, path) || !stream.Open(path, false) ||
                stream.Size() == 0) {
                continue;
            }
            if (stream.Size() > static_cast<int64_t>(kEndOfMemory)) {
                m_.Log("[ERROR] File \"%s\" is too big to be loaded (>%ld)!", name.CStr(),
                       static_cast<long>(maxSize != 0 ? maxSize : kEndOfMemory));
            }
            return;
        }
    }

    PcXtMachine& m_;
};

const char* const kNone4[4] = {nullptr, nullptr, nullptr, nullptr};

// Each set's images; *charset gets the set's character generator file where the set has one.
bool LoadPc5150(SetLoader& load, int32_t code) {
    switch (code) {
        case 0x10:
            return load.EndingAt1M(k8K, k8K, "Main BIOS",
                                   Names("5700051.u33", "BIOS_5150_24APR81_U33.bin")) != 0 &&
                   load.Basic4("5700019.u29", "5700027.u30", "5700035.u31", "5700043.u32");
        case 0x11:
            return load.EndingAt1M(k8K, k8K, "Main BIOS",
                                   Names("5700671.u33", "BIOS_5150_19OCT81_U33.bin")) != 0 &&
                   load.Basic4("5700019.u29", "5700027.u30", "5700035.u31", "5700043.u32");
        case 0x12:
            return load.EndingAt1M(k8K, k8K, "Main BIOS",
                                   Names("1501476.u33", "BIOS_5150_27OCT82_U33.bin")) != 0 &&
                   load.Basic4("5000019.u29", "5000021.u30", "5000022.u31", "5000023.u32");
        default:
            break;
    }
    return false;
}

const Names kDiagnosticRoms("5150 or 5160 _ 2764 _ 8KB.bin", "5150 or 5160 _ 27128 _ 16KB.bin",
                            "5150 or 5160 _ 27256 _ 32KB.bin", "5150 or 5160 _ 27512 _ 64KB.bin");

bool LoadPc5160(SetLoader& load, int32_t code) {
    switch (code) {
        case 0x14: {
            const int found =
                load.EndingAt1M(k8K, k32K, "Main BIOS", Names("5000026.u18", "pc081682.bin"));
            if (found == 1) {
                return load.At(0xF0000, k32K, k32K, "ROM BASIC", Names("5000027.u19")) != 0;
            }
            return found == 2 &&
                   load.Basic4("basicc11.f6", "basicc11.f8", "basicc11.fa", "basicc11.fc");
        }
        case 0x15: {
            if (load.EndingAt1M(
                    k32K, k32K, "Main BIOS",
                    Names("1501512.u18", "BIOS_5160_08NOV82_U18_1501512_27256_F800.bin")) == 0) {
                return false;
            }
            const int found =
                load.At(0xF0000, k32K, k32K, "ROM BASIC",
                        Names("5000027.u19", "BIOS_5160_08NOV82_U19_5000027_27256_F000.bin"));
            if (found == 2) {
                // This dump's F6000h-F7FFFh comes from a chip of its own.
                return load.At(0xF6000, k8K, k8K, "ROM BASIC",
                               Names("BIOS_5160_08NOV82_U19_5000027_F600.bin")) != 0;
            }
            return found != 0;
        }
        case 0x16:
            return load.EndingAt1M(
                       k32K, k32K, "Main BIOS",
                       Names("62x0851.u18", "BIOS_5160_10JAN86_U18_62X0851_27256_F800.bin")) != 0 &&
                   load.At(0xF0000, k32K, k32K, "ROM BASIC",
                           Names("62x0854.u19", "BIOS_5160_10JAN86_U19_62X0854_27256_F000.bin")) !=
                       0;
        case 0x17: {
            const int found =
                load.EndingAt1M(k8K, k32K, "Main BIOS ",
                                Names("62x0890.u18", "XT050986.0",
                                      "BIOS_5160_09MAY86_U18_59X7268_62X0890_27256_F800.bin"));
            if (found == 2) {
                // The combined dump: BIOS and BASIC as one even/odd pair from F0000h.
                return load.Pair(0xF0000, k32K, "Main BIOS w/ Basic", "XT050986.0", "XT050986.1");
            }
            return found != 0 &&
                   load.At(0xF0000, k32K, k32K, "ROM BASIC",
                           Names("68x4370.u19",
                                 "BIOS_5160_09MAY86_U19_62X0819_68X4370_27256_F000.bin")) != 0;
        }
        default:
            break;
    }
    return false;
}

bool LoadXtClone(SetLoader& load, int32_t code) {
    switch (code) {
        case 0x20:
            return load.EndingAt1M(k8K, k8K, "Main BIOS", Names("pcxt.rom")) != 0;
        case 0x21:
            return load.EndingAt1M(k8K, k8K, "Main BIOS", Names("award-2.05.rom")) != 0;
        case 0x22:
            return load.EndingAt1M(k8K, k8K, "Main BIOS", Names("phoenix-2.51.rom")) != 0;
        case 0x23:
            return load.EndingAt1M(k16K, k16K, "Main BIOS",
                                   Names("olivetti-m24-1.43.rom", "olivetti-m24-1.21.rom")) != 0;
        default:
            break;
    }
    return false;
}

bool LoadEs184x(SetLoader& load, int32_t code) {
    switch (code) {
        case 0x30:
            return load.Pair(0xFE000, k2K, "BIOS 1/2", "000-04-971b.bin", "002-04-9e17.bin") &&
                   load.Pair(0xFF000, k2K, "BIOS 2/2", "001-04-92b7.bin", "003-04-3ccb.bin");
        case 0x31: {
            const char* const even[4] = {"012-01-3107.bin", "014-01-fa40.bin", "016-01-65f7.bin",
                                         "018-01-7090.bin"};
            const char* const odd[4] = {"013-01-203f.bin", "015-01-bf1d.bin", "017-01-5be1.bin",
                                        "019-01-0492.bin"};
            const char* const even2[4] = {"18410112.bin", "18410114.bin", "18410116.bin",
                                          "18410118.bin"};
            const char* const odd2[4] = {"18410113.bin", "18410115.bin", "18410117.bin",
                                         "18410119.bin"};
            return load.Pairs4(even, odd, even2, odd2);
        }
        case 0x32: {
            const char* const even[4] = {"012-02-37f6.bin", "014-02-0fbe.bin", "016-02-5b2c.bin",
                                         "018-02-7090.bin"};
            const char* const odd[4] = {"013-02-2552.bin", "015-02-d736.bin", "017-02-4b9d.bin",
                                        "019-02-0493.bin"};
            return load.Pairs4(even, odd, kNone4, kNone4);
        }
        case 0x33: {
            const char* const even[4] = {"012-03-37e7.bin", "014-03-0fbe.bin", "016-03-5b2c.bin",
                                         "018-03-7090.bin"};
            const char* const odd[4] = {"013-03-2554.bin", "015-03-d736.bin", "017-03-4b9d.bin",
                                        "019-03-0493.bin"};
            return load.Pairs4(even, odd, kNone4, kNone4);
        }
        case 0x34: {
            const char* const even[4] = {"184500.bin", "184502.bin", "184504.bin", "184506.bin"};
            const char* const odd[4] = {"184501.bin", "184503.bin", "184505.bin", "184507.bin"};
            return load.Pairs4(even, odd, kNone4, kNone4);
        }
        default:
            break;
    }
    return false;
}

bool LoadIskra(SetLoader& load, int32_t code, const char** charset) {
    switch (code) {
        case 0x35:
            *charset = "iskra-1030m.chr";
            return load.Pair(0xFC000, k8K, "Main BIOS", "iskra-1030m_0.rom", "iskra-1030m_1.rom");
        case 0x36:
            *charset = "iskra-1031_font.bin";
            return load.Pair(0xFC000, k8K, "Main BIOS", "150-02.bin", "150-03.bin");
        case 0x37:
            *charset = "iskra-1031_font.bin";
            return load.Pair(0xFC000, k8K, "Main BIOS", "150-06.bin", "150-07.bin");
        default:
            break;
    }
    return false;
}

bool LoadMk88(SetLoader& load, int32_t code) {
    const char* low = nullptr;
    const char* high = nullptr;
    switch (code) {
        case 0x38:
            low = "mk88m.bin";
            high = "mk88b.bin";
            break;
        case 0x39:
            low = "mkm.bin";
            high = "mkb.bin";
            break;
        case 0x3A:
            low = "m88.bin";
            high = "b88.bin";
            break;
        default:
            return false;
    }
    return load.At(0xFC000, k8K, k8K, "BIOS 1/2", Names(low)) != 0 &&
           load.At(0xFE000, k8K, k8K, "BIOS 2/2", Names(high)) != 0;
}

bool LoadPoisk1(SetLoader& load, int32_t code, const char** charset) {
    if (code != 0x3B && code != 0x3C) {
        return false;
    }
    *charset = "poisk.cga";
    if (load.EndingAt1M(k8K, k8K, "Main BIOS", Names("biosp1s.rf4")) == 0) {
        return false;
    }
    return code != 0x3C || load.At(0xC0000, k2K, k2K, "FDD BIOS", Names("b_ngmd_n.rf2")) != 0;
}

bool LoadPoisk2(SetLoader& load, int32_t code, const char** charset) {
    struct Row {
        int32_t code;
        const char* even;
        const char* odd;
    };
    static constexpr Row kRows[] = {
        {0x40, "b_p2_20l.rf4", "b_p2_20h.rf4"}, {0x41, "b_p2_21l.rf4", "b_p2_21h.rf4"},
        {0x42, "opp2_1l.rf4", "opp2_1h.rf4"},   {0x43, "opp2_2l.rf4", "opp2_2h.rf4"},
        {0x44, "opp2_3l.rf4", "opp2_3h.rf4"},   {0x45, "b_p2_24l.rf4", "b_p2_24h.rf4"},
    };
    for (const Row& row : kRows) {
        if (row.code == code) {
            *charset = "p2_ecga.rf4";
            return load.Pair(0xFC000, k8K, "Main BIOS", row.even, row.odd);
        }
    }
    return false;
}

}  // namespace

bool PcXtMachine::LoadRoms() {
    if (kind == kKindQorXt || kind > kKindPoisk2 || kind < 0) {
        return true;
    }
    if (cga != nullptr && (kind == kKindIskra103x || (kind == kKindMk88 && subModel == 0x38))) {
        cga->LoadFontData(BuiltInCharset(), kCharsetBytes);
    }
    if (kind == kKindEs184x) {
        extraPorts[0] = kEsPort;
    }
    // A code of another kind only comes from a settings file edited by hand; say so rather
    // than fail silently.
    if (!IsSubModelOfKind(kind, subModel)) {
        Log("[ERROR] Sub-model code %.2lXh is not a model of %s: no ROM set to load!",
            static_cast<uint32_t>(subModel), name.CStr());
        return false;
    }
    SetLoader load(*this);
    const char* charset = nullptr;
    bool loaded = false;
    switch (kind) {
        case kKindPc5150:
            charset = kIbmCharset;
            loaded = subModel == 0x13
                         ? load.EndingAt1M(k8K, k64K, "Diagnostic BIOS", kDiagnosticRoms) != 0
                         : LoadPc5150(load, subModel);
            break;
        case kKindPc5160:
            charset = kIbmCharset;
            loaded = subModel == 0x18
                         ? load.EndingAt1M(k8K, k64K, "Diagnostic BIOS", kDiagnosticRoms) != 0
                         : LoadPc5160(load, subModel);
            break;
        case kKindXtClone:
            if (subModel == 0x23) {
                extraPorts[0] = kClonePort;
            }
            loaded = LoadXtClone(load, subModel);
            break;
        case kKindEs184x:
            loaded = LoadEs184x(load, subModel);
            break;
        case kKindIskra103x:
            loaded = LoadIskra(load, subModel, &charset);
            break;
        case kKindMk88:
            loaded = LoadMk88(load, subModel);
            break;
        case kKindPoisk1:
            loaded = LoadPoisk1(load, subModel, &charset);
            break;
        case kKindPoisk2:
            loaded = LoadPoisk2(load, subModel, &charset);
            break;
        default:
            break;
    }
    if (!loaded || !ApplyRomPatches(*this)) {
        return false;
    }
    if (charset != nullptr && !LoadCharset(charset)) {
        return false;
    }
    if (kind == kKindPoisk1) {
        extraPorts[0] = kPoiskPort68;
        extraPorts[1] = kPoiskPort6A;
    }
    return true;
}

bool PcXtMachine::LoadCharset(const char* fileName) {
    common::FileStream stream;
    if (FindDataFile(*this, stream, NarrowString("Video Charset"), PathString(fileName), {}, {}, {},
                     {}, true) == 0) {
        // The card keeps the font it has.
        return true;
    }
    // IBM's 5788005 is the 8 KB chip the monochrome and colour adapters share: the monochrome
    // font fills its first 4 KB and the colour card shows the 8x8 font at 1800h (the one at
    // 1000h only with its jumper set). A dump of the whole chip gives the card that block.
    bool loaded = false;
    if (cga != nullptr && std::strcmp(fileName, kIbmCharset) == 0 && stream.Size() == k8K) {
        uint8_t font[kCharsetBytes];
        loaded = stream.ReadAt(font, kIbmColourFont, sizeof font) == sizeof font &&
                 cga->LoadFontData(font, kCharsetBytes);
    } else if (cga != nullptr) {
        loaded = cga->LoadFontFromStream(&stream);
    }
    if (!loaded) {
        Log("[ERROR] Incorrect charset file size!");
        return false;
    }
    return true;
}

}  // namespace emu
