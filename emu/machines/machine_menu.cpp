// SPDX-License-Identifier: GPL-2.0-or-later
// The family's part of the machine configuration menu: the sub-model (BIOS release or machine
// version) before the devices' entries and the RAM size after them. Both bind the machine's
// fields directly and can be chosen only while the machine is stopped; the next power-on applies
// them.
#include "common/object_node.h"
#include "common/strings.h"
#include "emu/core/emu_object_node.h"
#include "emu/machines/pc_xt_machine.h"
#include "emu/machines/submodels.h"

namespace emu {

namespace {

constexpr int kConfigurationMenu = 1;
constexpr int kTextDefault = 43;
constexpr int kTextRamSize = 108;
constexpr int kTextSubModel = 109;
constexpr int32_t kRamSizesKb[] = {16, 32, 64, 128, 256, 384, 512, 640};

// The models whose sub-models are chosen here; the own model has none and the clones' BIOS
// variants are offered by the main window's list.
bool HasSubModelMenu(int32_t kind) {
    return kind >= kKindPc5150 && kind <= kKindPoisk2 && kind != kKindXtClone;
}

}  // namespace

void PcXtMachine::BuildMenu(EmuObjectNode* menu, int menuKind) {
    if (menuKind != kConfigurationMenu || menu == nullptr) {
        PcMachine::BuildMenu(menu, menuKind);
        return;
    }
    // Every choice is greyed while the machine runs.
    auto* lock = reinterpret_cast<uint8_t*>(&running);
    auto* code = reinterpret_cast<uint32_t*>(&subModel);
    auto* ramKb = reinterpret_cast<uint32_t*>(&memorySize);

    int32_t count = 0;
    const SubModelRow* rows = HasSubModelMenu(kind) ? SubModelsOfKind(kind, &count) : nullptr;
    if (rows != nullptr && count > 0) {
        if (common::ObjectNode* submenu = menu->AddItemById(kTextSubModel)) {
            for (int32_t i = 0; i < count; ++i) {
                submenu->AddU32Option(common::NarrowString(rows[i].label), code,
                                      static_cast<uint32_t>(rows[i].code), lock, 0);
            }
        }
        menu->AddSeparator();
    }

    PcMachine::BuildMenu(menu, menuKind);

    common::ObjectNode* ram = menu->AddItemById(kTextRamSize);
    if (ram == nullptr) {
        return;
    }
    ram->AddU32OptionById(kTextDefault, ramKb, 0, lock, 0);
    ram->AddSeparator();
    for (const int32_t size : kRamSizesKb) {
        if (maxRamKb < size) {
            continue;
        }
        common::NarrowString label;
        label.Format("%ld Kb", size);
        if (common::ObjectNode* item =
                ram->AddU32Option(label, ramKb, static_cast<uint32_t>(size), lock, 0)) {
            // The submenu shows a mark while one of the sizes (not "Default") is chosen.
            ram->AddCheckNode(item, 1);
        }
    }
}

}  // namespace emu
