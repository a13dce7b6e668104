// SPDX-License-Identifier: GPL-2.0-or-later
// The nine models of the family: their table rows, clones, ids and names, and the sub-model
// catalogue with its defaults and the clone model's BIOS variants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "emu/machines/submodels.h"
#include "emu/machines/xt_models.h"

namespace emu {
namespace {

// Checks the machine models against tables of expected values. The first tests clone each template
// from CreateXtModelTemplates and compare the copy with the row at the same index in kModels, so
// the two orders must match. The later tests set a sub-model code, call ApplyModelDefaults and
// read back the RAM size and name derived from it; until that call those fields still hold earlier
// values. The last ones look up the sub-model catalogue and walk the clone model's BIOS list by
// index. No test shares a machine with another.
struct ModelCase {
    int32_t kind;
    const char* modelId;
    const char* displayName;
    int32_t subModel;
    int32_t cpuModel;
    int32_t cpuClockHz;
    int32_t maxRamKb;
    int32_t minSyncRate;
};

// Catalogue order.
const ModelCase kModels[] = {
    {0, "qor_xt", "Qor PC/XT", 0x00, 1, 4770000, 640, 0},
    {3, "pcxt_etc", "PC/XT Clones", 0x20, 1, 4770000, 640, 0},
    {1, "pc_5150", "IBM PC 5150", 0x12, 0, 4770000, 256, 0},
    {2, "pc_5160", "IBM PC/XT 5160", 0x17, 0, 4770000, 640, 0},
    {4, "es_184x", "ES-1840/41/45", 0x31, 0, 4770000, 640, 44100},
    {5, "isk_103x", "ISKRA-1030/31", 0x35, 0, 4770000, 640, 0},
    {6, "mk88", "MK-88", 0x3A, 0, 4770000, 640, 44100},
    {7, "poisk_1", "POISK-1", 0x3C, 0, 5000000, 640, 0},
    {8, "poisk_2", "POISK-2", 0x45, 0, 4770000, 640, 0},
};

TEST(XtModelsTest, EveryTemplateClonesIntoItsOwnClassWithItsRow) {
    auto templates = CreateXtModelTemplates();
    // This must stop the test on a mismatch, because the loop uses the template index to read
    // kModels.
    ASSERT_EQ(templates.size(), std::size(kModels));
    for (size_t i = 0; i < templates.size(); ++i) {
        const ModelCase& want = kModels[i];
        PcXtMachine& prototype = *templates[i];
        std::unique_ptr<PcMachine> clone(prototype.Clone());
        ASSERT_NE(clone, nullptr) << want.modelId;
        const PcMachine& cloned = *clone;
        // typeid on a reference to a polymorphic object gives its dynamic type, so a model whose
        // Clone built only the base class would fail here.
        EXPECT_EQ(typeid(cloned), typeid(prototype)) << want.modelId;
        auto* copy = dynamic_cast<PcXtMachine*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, &prototype);
        EXPECT_EQ(copy->kind, want.kind) << want.modelId;
        EXPECT_STREQ(copy->GetModelId(), want.modelId);
        EXPECT_STREQ(copy->GetSettingsId(), want.modelId);
        EXPECT_STREQ(copy->GetFamilyId(), "pc_xt");
        EXPECT_STREQ(copy->name.CStr(), want.displayName);
        EXPECT_STREQ(copy->id.CStr(), "PC");
        EXPECT_EQ(copy->subModel, want.subModel) << want.modelId;
        EXPECT_EQ(copy->cpuModel, want.cpuModel) << want.modelId;
        EXPECT_EQ(copy->cpuClockHz, want.cpuClockHz) << want.modelId;
        EXPECT_EQ(copy->maxRamKb, want.maxRamKb) << want.modelId;
        EXPECT_EQ(copy->minSyncRate, want.minSyncRate) << want.modelId;
        // Family values the rows leave alone.
        EXPECT_EQ(copy->memorySize, 0);
        // Still 640 for pc_5150 too, although its maxRamKb is 256: cloning does not run
        // ApplyModelDefaults, which is what lowers the value.
        EXPECT_EQ(copy->defaultRamKb, 640);
    }
}

// A clone starts from its class's own defaults. The prototype is moved to 0x3B and 128 first, so a
// field-by-field copy would show up as those values instead of 0x3C and 0.
TEST(XtModelsTest, CloneCopiesNoSettingsOfTheTemplate) {
    Poisk1Machine prototype;
    prototype.subModel = 0x3B;
    prototype.memorySize = 128;
    std::unique_ptr<PcMachine> clone(prototype.Clone());
    auto& copy = dynamic_cast<Poisk1Machine&>(*clone);
    EXPECT_EQ(copy.subModel, 0x3C);
    EXPECT_EQ(copy.memorySize, 0);
}

TEST(XtModelsTest, FamilyClassAnswersTheFamilyId) {
    PcXtMachine family;
    EXPECT_STREQ(family.GetModelId(), "pc_xt");
    EXPECT_STREQ(family.GetFamilyId(), "pc_xt");
    std::unique_ptr<PcMachine> clone(family.Clone());
    ASSERT_NE(clone, nullptr);
    const PcMachine& cloned = *clone;
    EXPECT_EQ(typeid(cloned), typeid(PcXtMachine));
}

// The device-side name follows the sub-model; the display name stays the model's.
TEST(XtModelsTest, DeviceNameIsTheSubModelName) {
    Es184xMachine es;
    // The device name is empty until ApplyModelDefaults looks up the code. The class starts at
    // 0x31, which gives ES-1841.
    EXPECT_STREQ(es.GetName(), "");
    es.ApplyModelDefaults();
    EXPECT_STREQ(es.GetName(), "ES-1841");
    EXPECT_STREQ(es.name.CStr(), "ES-1840/41/45");
    EXPECT_STREQ(es.CurrentSubModelName(), "ES-1841");
}

// One sub-model code with the RAM size and name it must produce; kind picks the template that the
// code is tried on.
struct DefaultsCase {
    int32_t kind;
    int32_t code;
    int32_t defaultRamKb;
    const char* subModelName;
};

TEST(SubModelsTest, DefaultsFollowTheCode) {
    const DefaultsCase cases[] = {
        {1, 0x10, 64, "IBM PC 5150"},
        {1, 0x11, 64, "IBM PC 5150"},
        {1, 0x12, 256, "IBM PC 5150"},
        {1, 0x13, 256, "IBM PC 5150 Diagonstic "},
        {2, 0x17, 640, "IBM PC/XT 5160"},
        {2, 0x18, 640, "IBM PC 5160 Diagonstic "},
        // Not in the catalogue: the model's name and maximum.
        {2, 0x19, 640, "IBM PC/XT 5160"},
        {3, 0x22, 640, "Phoenix XT"},
        {3, 0x2F, 640, "PC/XT Clones"},
        {4, 0x30, 640, "ES-1840"},
        {4, 0x33, 640, "ES-1841"},
        {4, 0x34, 640, "ES-1845"},
        {5, 0x36, 640, "Iskra-1031"},
        {5, 0x37, 640, "Iskra-1031"},
        {6, 0x38, 640, "MK-88"},
        {7, 0x3B, 640, "Poisk-1"},
        {7, 0x3C, 640, "Poisk-1 w/FDD"},
        {8, 0x40, 640, "Poisk-2"},
        {8, 0x45, 640, "Poisk-2"},
        {0, 0x00, 640, "Qor PC/XT"},
    };
    // The templates are reused across cases, so each call must overwrite what the previous one
    // left. Kind 2 goes from 0x18 to 0x19, for example, and has to drop the diagnostic name for
    // the model's own.
    auto templates = CreateXtModelTemplates();
    for (const DefaultsCase& c : cases) {
        for (auto& machine : templates) {
            // A kind that matches no template would check nothing and still pass, so a new kind in
            // the table needs a template as well.
            if (machine->kind != c.kind) {
                continue;
            }
            machine->subModel = c.code;
            machine->ApplyModelDefaults();
            // Applying twice gives the same result.
            machine->ApplyModelDefaults();
            EXPECT_EQ(machine->defaultRamKb, c.defaultRamKb) << std::hex << c.code;
            EXPECT_STREQ(machine->subModelName, c.subModelName) << std::hex << c.code;
        }
    }
}

// The first call must not pin the RAM size: the same machine goes from 64 to 256 when its code
// changes from 0x10 to 0x12.
TEST(SubModelsTest, ChangingTheCodeMovesTheDefaultRam) {
    Pc5150Machine pc;
    pc.subModel = 0x10;
    pc.ApplyModelDefaults();
    EXPECT_EQ(pc.defaultRamKb, 64);
    pc.subModel = 0x12;
    pc.ApplyModelDefaults();
    EXPECT_EQ(pc.defaultRamKb, 256);
}

TEST(SubModelsTest, KindsOwnTheirCodes) {
    EXPECT_TRUE(IsSubModelOfKind(2, 0x14));
    EXPECT_FALSE(IsSubModelOfKind(2, 0x10));
    EXPECT_FALSE(IsSubModelOfKind(3, 0x24));
    // Code 0x00 is the sub-model of kind 0, yet the catalogue has no rows for that kind, so even
    // its own code is refused.
    EXPECT_FALSE(IsSubModelOfKind(0, 0x00));
    int32_t count = 0;
    const SubModelRow* rows = SubModelsOfKind(8, &count);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 6);
    EXPECT_STREQ(rows[0].label, "Poisk-2.0");
    EXPECT_STREQ(rows[5].label, "Poisk-2.4");
    EXPECT_EQ(SubModelsOfKind(0, &count), nullptr);
    // The count still held 6 from the call for kind 8, so this shows that a kind without rows
    // writes 0 as well as returning null.
    EXPECT_EQ(count, 0);
}

TEST(SubModelsTest, CloneModelListsFourBiosVariants) {
    XtCloneMachine clone;
    const struct {
        int index;
        const char* name;
        bool separator;
    } rows[] = {
        {0, "Turbo BIOS (1987)", false},
        {1, "Award BIOS (1987)", true},
        {2, "Phoenix BIOS (1987)", true},
        {3, "Olivetti M24 (198x)", true},
        {4, nullptr, false},
        {-1, nullptr, false},
    };
    for (const auto& row : rows) {
        // Preset to the opposite of the expected value, so the check passes only if
        // GetSubmodelName writes the flag, including for the indexes 4 and -1 that have no name.
        bool separator = !row.separator;
        const char* name = clone.GetSubmodelName(row.index, &separator);
        if (row.name == nullptr) {
            EXPECT_EQ(name, nullptr) << row.index;
        } else {
            EXPECT_STREQ(name, row.name);
        }
        EXPECT_EQ(separator, row.separator) << row.index;
    }
    // The other models offer no list.
    Pc5160Machine pc;
    EXPECT_EQ(pc.GetSubmodelName(0, nullptr), nullptr);
    // A model without a list answers 0 and ignores the index, leaving its code at 0x17.
    EXPECT_EQ(pc.SetSubmodel(2), 0);
    EXPECT_EQ(pc.subModel, 0x17);
}

// The index is the offset from code 0x20. Passing -1 only queries, so 0x22 answers 2. Index 15 is
// accepted and stores 0x2F although the list names just four variants, while 16 returns -1 and
// keeps the previous code.
TEST(SubModelsTest, CloneModelSelectsVariantsByIndex) {
    XtCloneMachine clone;
    clone.subModel = 0x22;
    EXPECT_EQ(clone.SetSubmodel(-1), 2);
    EXPECT_EQ(clone.subModel, 0x22);
    EXPECT_EQ(clone.SetSubmodel(15), 15);
    EXPECT_EQ(clone.subModel, 0x2F);
    EXPECT_EQ(clone.SetSubmodel(16), -1);
    EXPECT_EQ(clone.subModel, 0x2F);
    EXPECT_EQ(clone.SetSubmodel(0), 0);
    EXPECT_EQ(clone.subModel, 0x20);
}

}  // namespace
}  // namespace emu
