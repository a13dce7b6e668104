// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/machines/submodels.h"

#include "emu/machines/pc_xt_machine.h"

namespace emu {

namespace {

// Maps a sub-model code to its machine kind, texts and default RAM through one constant table that
// the lookups scan from the top. The code lookup underlies both the kind check, which the ROM
// loader makes before it picks an image set, and the defaults a machine takes for its name and RAM
// size. Lookups return pointers into the table itself, so callers own nothing and the rows stay
// valid for the whole run.
constexpr int32_t kMax = 0;

// Ordered by code; the names "... Diagonstic " are the machine's own texts, trailing blank and
// all.
constexpr SubModelRow kSubModels[] = {
    {0x10, kKindPc5150, "Release 1 (24.04.1981)", nullptr, 64},
    {0x11, kKindPc5150, "Release 2 (19.10.1981)", nullptr, 64},
    {0x12, kKindPc5150, "Release 3 (27.10.1982)", nullptr, 256},
    {0x13, kKindPc5150, "Diagnostic ROM", "IBM PC 5150 Diagonstic ", kMax},
    {0x14, kKindPc5160, "Release 0 (16.08.1982)", nullptr, kMax},
    {0x15, kKindPc5160, "Release 1 (08.11.1982)", nullptr, kMax},
    {0x16, kKindPc5160, "Release 2 (10.01.1986)", nullptr, kMax},
    {0x17, kKindPc5160, "Release 3 (09.05.1986)", nullptr, kMax},
    {0x18, kKindPc5160, "Diagnostic ROM", "IBM PC 5160 Diagonstic ", kMax},
    {0x20, kKindXtClone, "Turbo BIOS (1987)", "Turbo XT", kMax},
    {0x21, kKindXtClone, "Award BIOS (1987)", "Award XT", kMax},
    {0x22, kKindXtClone, "Phoenix BIOS (1987)", "Phoenix XT", kMax},
    {0x23, kKindXtClone, "Olivetti M24 (198x)", "Olivetti M24", kMax},
    {0x30, kKindEs184x, "ES-1840", "ES-1840", kMax},
    {0x31, kKindEs184x, "ES-1841.01", "ES-1841", kMax},
    {0x32, kKindEs184x, "ES-1841.02", "ES-1841", kMax},
    {0x33, kKindEs184x, "ES-1841.03", "ES-1841", kMax},
    {0x34, kKindEs184x, "ES-1845", "ES-1845", kMax},
    {0x35, kKindIskra103x, "Iskra-1030M", "Iskra-1030M", kMax},
    {0x36, kKindIskra103x, "Iskra-1031.01", "Iskra-1031", kMax},
    {0x37, kKindIskra103x, "Iskra-1031.02", "Iskra-1031", kMax},
    {0x38, kKindMk88, "MK-88 (2.90)", nullptr, kMax},
    {0x39, kKindMk88, "MK-88 (3.91)", nullptr, kMax},
    {0x3A, kKindMk88, "MK-88 (3.92)", nullptr, kMax},
    {0x3B, kKindPoisk1, "Poisk-1", "Poisk-1", kMax},
    {0x3C, kKindPoisk1, "Poisk-1 w/FDD", "Poisk-1 w/FDD", kMax},
    {0x40, kKindPoisk2, "Poisk-2.0", "Poisk-2", kMax},
    {0x41, kKindPoisk2, "Poisk-2.1", "Poisk-2", kMax},
    {0x42, kKindPoisk2, "Poisk-2.1d", "Poisk-2", kMax},
    {0x43, kKindPoisk2, "Poisk-2.2d", "Poisk-2", kMax},
    {0x44, kKindPoisk2, "Poisk-2.3d", "Poisk-2", kMax},
    {0x45, kKindPoisk2, "Poisk-2.4", "Poisk-2", kMax},
};

}  // namespace

// Codes are unique across kinds, so the first match is the only one; the kind is left for the
// caller to check.
const SubModelRow* FindSubModel(int32_t code) {
    for (const SubModelRow& row : kSubModels) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// Callers can step from the returned row through count rows only while the rows of a kind stand
// together in the table: kKindPc5160 gives the row of 14h and a count of 5, ending at 18h. A row
// placed among those of another kind would break that range.
const SubModelRow* SubModelsOfKind(int32_t kind, int32_t* count) {
    const SubModelRow* first = nullptr;
    int32_t n = 0;
    for (const SubModelRow& row : kSubModels) {
        if (row.kind == kind) {
            if (first == nullptr) {
                first = &row;
            }
            ++n;
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    return first;
}

// An unknown code gives false before the kind is read; 13h with kKindPc5160 is false too, as its
// row belongs to kKindPc5150.
bool IsSubModelOfKind(int32_t kind, int32_t code) {
    const SubModelRow* row = FindSubModel(code);
    return row != nullptr && row->kind == kind;
}

// Needs subModel, maxRamKb and name set beforehand. The general values go in first and the row
// then replaces what it specifies, so an unknown code keeps the model's maximum and display name.
void PcXtMachine::ApplyModelDefaults() {
    defaultRamKb = maxRamKb;
    subModelName = name.CStr();
    const SubModelRow* row = FindSubModel(subModel);
    if (row == nullptr) {
        return;
    }
    // 12h lowers the default to 256 KB, while 14h holds kMax and keeps maxRamKb.
    if (row->defaultRamKb != kMax) {
        defaultRamKb = row->defaultRamKb;
    }
    if (row->subModelName != nullptr) {
        subModelName = row->subModelName;
    }
}

}  // namespace emu
