// SPDX-License-Identifier: GPL-2.0-or-later
// The sub-model catalogue: one row per code of the BIOS releases and machine versions of the
// PC/XT models, with the label of the choice lists, the name the machine carries as a device and
// the default RAM size. The own model "Qor PC/XT" has no sub-model (code 0).
#pragma once

#include <cstdint>

namespace emu {

struct SubModelRow {
    int32_t code;
    int32_t kind;
    const char* label;
    // Null: the machine shows its display name.
    const char* subModelName;
    // 0: the model's maximum.
    int32_t defaultRamKb;
};

// The row of code, or null for a code outside the catalogue.
const SubModelRow* FindSubModel(int32_t code);
// The first row of kind and the number of its rows (the kind's codes are consecutive); null and
// 0 for a kind without sub-models.
const SubModelRow* SubModelsOfKind(int32_t kind, int32_t* count);
// True when code is a catalogue code of kind.
bool IsSubModelOfKind(int32_t kind, int32_t code);

}  // namespace emu
