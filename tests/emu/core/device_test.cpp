// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"
#include "emu/core/emu_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using common::ObjectNode;
using common::StateBlock;
using test::FakeMachine;
using test::Records;
using test::StateStream;

using Journal = std::vector<std::string>;

// A port handler that accepts every access and leaves the value untouched. The port range in
// InitAndDoneDriveRunningAndResetTheParameters needs a handler, but no test here reads a port
// through it.
bool PortIn(void*, uint32_t, uint32_t, void*, uint8_t) {
    return true;
}

// A device with a switch in the debug menu, an optional entry next to it and a u8 register
// saved in a block of its own.
class TestDevice : public Device {
public:
    // The journal is borrowed and may be null, in which case Note records nothing. One journal is
    // usually shared by several devices, so that it shows the order of calls across a whole tree.
    explicit TestDevice(const char* deviceName, Journal* log = nullptr) : journal(log) {
        name.Assign(deviceName, -1);
    }

    // The note comes before the base call, so a parent is listed ahead of its children. The base
    // also runs before initResult is looked at: a device told to fail has already gone through
    // Device::Init.
    bool Init(int32_t* rate) override {
        Note("init");
        return Device::Init(rate) && initResult;
    }
    // Device::Notify passes the call on to the children before notifyResult is applied. A device
    // that answers false therefore still has its own children in the journal.
    bool Notify(uint32_t flags) override {
        Note("notify");
        lastFlags = flags;
        return Device::Notify(flags) && notifyResult;
    }
    // Each flag answers to one menu kind, so a test can tell which kind a device was asked for.
    // The base is called first, which puts whatever it adds for the children ahead of this
    // device's own entries.
    void BuildMenu(EmuObjectNode* menu, int kind) override {
        Device::BuildMenu(menu, kind);
        if (kind == kMenuDebug && withSwitch) {
            ObjectNode* item =
                menu->AddByteOption(NarrowString("TraceREG"), &traceSwitch, 1, nullptr, 0);
            // Registers the item with the menu as a check node.
            // DebugMenuGivesSubmenusOnlyToChildrenWithEntries expects the check state of this menu
            // to follow traceSwitch.
            menu->AddCheckNode(item, 1);
        }
        if (kind == kMenuDebugInline && inlineEntry != nullptr) {
            menu->AddItem(NarrowString(inlineEntry));
        }
        // The same entry comes either flat or inside a submenu, because a selector with a single
        // child has to show both forms alike.
        if (kind == kMenuVideo && videoEntry) {
            if (videoSubmenu) {
                ObjectNode* sub = menu->AddItem(NarrowString("SUB"));
                sub->AddItem(NarrowString("MODE"));
            } else {
                menu->AddItem(NarrowString("MODE"));
            }
        }
    }
    // Unlike the other overrides, this one does not call the base. The name is appended even when
    // describeResult is false, so the text alone does not tell what the device answered.
    bool DescribeState(NarrowString& out, bool, int) override {
        Note("describe");
        out.Append(name.CStr());
        return describeResult;
    }
    // The base blocks come first, then a _TST block that 0xF0 opens and 0xFF closes.
    // TestDeviceBody spells out the same records by hand, so the two must change together.
    bool SaveState(StateBlock& block) override {
        const NarrowString blockName("_TST");
        return Device::SaveState(block) && block.WriteMarker(0xF0, blockName) &&
               block.WriteU8(&reg, NarrowString("REG")) && block.WriteMarker(0xFF, blockName);
    }
    // Reads in exactly the order SaveState writes and stops at the first record that does not
    // match. If only the closing marker is wrong, the call fails although reg already holds the
    // value read.
    bool LoadState(StateBlock& block, NarrowString& context) override {
        const NarrowString blockName("_TST");
        return Device::LoadState(block, context) && block.ReadMarker(&blockName, 0xF0, nullptr) &&
               block.ReadU8(&reg, NarrowString("REG")) &&
               block.ReadMarker(&blockName, 0xFF, nullptr);
    }

    // An entry is the object name, a colon and the call, for example "B1:notify".
    void Note(const char* what) {
        if (journal != nullptr) {
            journal->push_back(std::string(name.CStr()) + ":" + what);
        }
    }

    Journal* journal;
    // This and notifyResult are combined with the base result by &&, so they can force a failure
    // but cannot hide one from the base or a child.
    bool initResult = true;
    bool notifyResult = true;
    bool describeResult = false;
    uint32_t lastFlags = 0;
    bool withSwitch = false;
    const char* inlineEntry = nullptr;
    bool videoEntry = false;
    bool videoSubmenu = false;
    uint8_t traceSwitch = 0;
    uint8_t reg = 0;
};

// A plain object in a device tree: no device block.
class PlainObject : public EmuObject {
public:
    explicit PlainObject(const char* objectName) { name.Assign(objectName, -1); }
};

// Creates a device and hands it to parent. The returned pointer is for access only, and no test
// deletes it. EXPECT_TRUE is used because a function that returns a value cannot contain a fatal
// ASSERT.
template <typename T = TestDevice>
T* Add(CompositeObject& parent, const char* name, Journal* journal = nullptr) {
    auto* device = new T(name, journal);
    EXPECT_TRUE(parent.AddChild(device, nullptr, nullptr));
    return device;
}

// Lists one level only: a submenu appears by its caption and its entries are left out. A separator
// shows as "---", which keeps it apart from an item with an empty caption.
std::vector<std::string> Captions(ObjectNode& menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu.ChildCount(); ++i) {
        ObjectNode* child = menu.Child(i);
        out.push_back(child->IsSeparator() ? "---" : child->Caption().CStr());
    }
    return out;
}

// ---- Device ---------------------------------------------------------------------------------

TEST(DeviceTest, FreshDevice) {
    Device device;
    EXPECT_TRUE(device.IsDevice());
    EXPECT_FALSE(device.IsSelector());
    EXPECT_TRUE(device.enabled);
    EXPECT_FALSE(device.running);
    EXPECT_FALSE(device.irqEnabled);
    ASSERT_NE(device.params, nullptr);
    EXPECT_EQ(device.params->Count(), 0);
    EXPECT_EQ(device.machine, nullptr);
    NarrowString out;
    EXPECT_FALSE(device.DescribeState(out, false, 0));
    EXPECT_FALSE(device.ReservedHook(0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(DeviceTest, AttachSubsystemsStoresEveryServiceAndGivesTheMachineToTheParameters) {
    Device device;
    FakeMachine machine;
    // Made-up addresses, each different so that two swapped arguments would show up. They must
    // only be stored and compared; reading through them would be undefined.
    auto* bus = reinterpret_cast<EventBusInterface*>(0x10);
    auto* memory = reinterpret_cast<MemoryInterface*>(0x20);
    auto* ports = reinterpret_cast<PortInterface*>(0x30);
    auto* interrupts = reinterpret_cast<InterruptSystemInterface*>(0x40);
    auto* renderer = reinterpret_cast<VideoRenderer*>(0x50);
    auto* keys = reinterpret_cast<KeyStateInterface*>(0x60);
    auto* drives = reinterpret_cast<DriveManagerInterface*>(0x70);
    auto* mouse = reinterpret_cast<MouseInterface*>(0x80);
    device.AttachSubsystems(&machine, bus, memory, ports, interrupts, renderer, keys, drives,
                            mouse);
    EXPECT_EQ(device.machine, &machine);
    EXPECT_EQ(device.bus, bus);
    EXPECT_EQ(device.memory, memory);
    EXPECT_EQ(device.ports, ports);
    EXPECT_EQ(device.interrupts, interrupts);
    EXPECT_EQ(device.renderer, renderer);
    EXPECT_EQ(device.keyState, keys);
    EXPECT_EQ(device.drives, drives);
    EXPECT_EQ(device.mouse, mouse);
    // The parameters need the machine too: SetIrqParamReplacesTheDeclaration expects every change
    // of a declaration to be reported to it.
    EXPECT_EQ(device.params->machine, &machine);
}

TEST(DeviceTest, NotifySkipsDisabledAndNonDevicesAndStopsAtFirstFalse) {
    Journal journal;
    // The root has no journal, so the lists below hold only the calls that reached its
    // descendants.
    TestDevice root("ROOT");
    Add(root, "A", &journal);
    Add(root, "OFF", &journal)->enabled = false;
    root.AddChild(new PlainObject("PLAIN"), nullptr, nullptr);
    TestDevice* b = Add(root, "B", &journal);
    Add(*b, "B1", &journal);
    Add(root, "C", &journal);

    // The qualified name calls the base method directly and bypasses the override in TestDevice.
    EXPECT_TRUE(root.Device::Notify(NotifyAll));
    EXPECT_EQ(journal, (Journal{"A:notify", "B:notify", "B1:notify", "C:notify"}));
    EXPECT_EQ(b->lastFlags, NotifyAll);

    journal.clear();
    // B answers false only after its base call has reached B1, so B1 is still listed. C follows B
    // in the tree and must be missing.
    b->notifyResult = false;
    EXPECT_FALSE(root.Device::Notify(NotifyRenderer | NotifyMediaChanged));
    EXPECT_EQ(journal, (Journal{"A:notify", "B:notify", "B1:notify"}));
}

TEST(DeviceTest, InitAndDoneDriveRunningAndResetTheParameters) {
    TestDevice device("DEV");
    TestDevice* child = Add(device, "CHILD");
    bool enabled = true;
    uint64_t port = 0x40;
    uint64_t count = 4;
    // The parameter keeps the addresses of these locals, so changes made through it show up in
    // enabled. With start 0x40 and count 4, the range covers ports 40h to 43h.
    ASSERT_TRUE(device.params->AddPortRange("PIT", true, &enabled, &port, &count, PortIn, nullptr));
    int32_t rate = 0;
    ASSERT_TRUE(device.Init(&rate));
    EXPECT_TRUE(device.running);
    EXPECT_TRUE(child->running);
    // Plays the part of the machine granting the range as requested, so that Done has an applied
    // parameter to take back.
    device.params->Lookup("PIT")->SetApplied(true, 0x40, 4);
    ASSERT_TRUE(enabled);

    device.Done();
    EXPECT_FALSE(device.running);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(device.params->Lookup("PIT")->applied);

    // A child that fails leaves running set.
    child->initResult = false;
    // The device sets its own running flag and keeps it when the child's false comes back. A true
    // running flag is therefore no proof that Init succeeded.
    EXPECT_FALSE(device.Init(&rate));
    EXPECT_TRUE(device.running);
}

TEST(DeviceTest, SetIrqParamReplacesTheDeclaration) {
    FakeMachine machine;
    Device device;
    // Only the machine is attached, because the test looks at nothing but the reports SetIrqParam
    // makes to it.
    device.AttachSubsystems(&machine, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);

    // A device without an "IRQ" parameter of its own (the clock chip that the machine builder
    // gives IRQ 2) gets a new one.
    ASSERT_TRUE(device.SetIrqParam(2, true, true));
    Param* declared = device.params->Lookup("IRQ");
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->requestedValue, 2u);
    EXPECT_EQ(machine.reapplied, (std::vector<Param*>{declared}));  // added only
    // A line of -1 removes the declaration and adds no new one, which leaves the list empty.
    ASSERT_TRUE(device.SetIrqParam(-1, true, true));
    ASSERT_EQ(device.params->Count(), 0);

    uint64_t line = 8;
    bool lineEnabled = true;
    // This declaration is bound to the locals. The replacement must be bound to the device's own
    // irqEnabled instead, which the enabledVar check below tells apart.
    ASSERT_TRUE(device.params->AddIrq("IRQ", true, &lineEnabled, &line));
    // Drops the reports collected so far, so that the later comparison sees just one removal and
    // one addition.
    machine.reapplied.clear();

    ASSERT_TRUE(device.SetIrqParam(2, true, true));
    Param* p = device.params->Lookup("IRQ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, Param::kIrq);
    EXPECT_EQ(p->requestedValue, 2u);
    EXPECT_EQ(p->enabledVar, &device.irqEnabled);
    EXPECT_TRUE(p->exact);  // the enabled argument is the exact-request
    // The line number is taken over at once, but declaring it does not switch it on: the fake
    // machine records the request and grants nothing.
    EXPECT_FALSE(device.irqEnabled);
    EXPECT_EQ(device.irq, 2);
    EXPECT_EQ(machine.reapplied, (std::vector<Param*>{nullptr, p}));  // removed, then added

    ASSERT_TRUE(device.SetIrqParam(-1, true, true));
    EXPECT_EQ(device.params->Lookup("IRQ"), nullptr);
    // A removal the machine refuses fails the replacement.
    ASSERT_TRUE(device.SetIrqParam(3, true, true));
    machine.reapplyResult = false;
    EXPECT_FALSE(device.SetIrqParam(4, true, true));
}

TEST(DeviceTest, DeviceBlockBytesAndVersion) {
    Device device;
    StateStream stream;
    StateBlock block(&stream);
    ASSERT_TRUE(device.SaveState(block));
    EXPECT_EQ(stream.Bytes(), Records().DeviceHead().bytes);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // The first argument of DeviceHead is the version in the _CFP block, the second the one in the
    // _DEV block. Each failing case departs from the saved bytes in one place; "other block name"
    // misspells the opening marker and leaves the closing one right.
    const Case cases[] = {
        {"as saved", Records().DeviceHead().bytes, true},
        {"_DEV VER 1", Records().DeviceHead(0, 1).bytes, false},
        {"_CFP VER 1", Records().DeviceHead(1, 0).bytes, false},
        {"other block name",
         Records()
             .Open("_CFP")
             .U8("VER", 0)
             .Close("_CFP")
             .Open("_DEW")
             .U8("VER", 0)
             .Close("_DEV")
             .bytes,
         false},
        {"no _DEV block", Records().Open("_CFP").U8("VER", 0).Close("_CFP").bytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateStream in(c.bytes);
        StateBlock reader(&in);
        NarrowString context;
        EXPECT_EQ(device.LoadState(reader, context), c.loads);
    }
}

// ---- A tree of devices in a saved state -----------------------------------------------------

// MB { PIT (reg 0x36), FDC (disabled), BUS { DRV (reg 0x5A) } }
struct Board {
    // Two devices get distinct register values so that mixed-up blocks would be noticed, while MB
    // and BUS keep 0. FDC is disabled after it was added: it stays in the tree but must leave no
    // trace in the saved bytes.
    Board() : root("MB") {
        pit = Add(root, "PIT");
        fdc = Add(root, "FDC");
        bus = Add(root, "BUS");
        drv = Add(*bus, "DRV");
        pit->reg = 0x36;
        drv->reg = 0x5A;
        fdc->enabled = false;
    }
    TestDevice root;
    TestDevice* pit;
    TestDevice* fdc;
    TestDevice* bus;
    TestDevice* drv;
};

// The records TestDevice::SaveState writes: the device blocks of the base, then its own _TST
// block.
void TestDeviceBody(Records& r, uint8_t reg) {
    r.DeviceHead().Open("_TST").U8("REG", reg).Close("_TST");
}

// The expected stream, built record by record rather than by saving a board, so that an error in
// the save code cannot confirm itself. A child's records stand inside its parent's, after the
// parent's own blocks: DRV closes before BUS, and BUS before MB.
std::vector<uint8_t> BoardBytes() {
    Records r;
    r.ObjectHead("MB");
    TestDeviceBody(r, 0);
    r.ObjectHead("PIT");
    TestDeviceBody(r, 0x36);
    r.Close("PIT");
    r.ObjectHead("BUS");
    TestDeviceBody(r, 0);
    r.ObjectHead("DRV");
    TestDeviceBody(r, 0x5A);
    r.Close("DRV");
    r.Close("BUS");
    r.Close("MB");
    return r.bytes;
}

TEST(DeviceTreeStateTest, SavesObjectBlocksByteForByteWithoutDisabledChildren) {
    Board board;
    EXPECT_EQ(test::SaveObjectBytes(board.root), BoardBytes());
}

TEST(DeviceTreeStateTest, LoadThenSaveGivesTheSameBytes) {
    Board loaded;
    // Clears what the constructor set, so that 0x36 and 0x5A can only come from the stream.
    loaded.pit->reg = 0;
    loaded.drv->reg = 0;
    StateStream in(BoardBytes());
    StateBlock reader(&in);
    NarrowString context;
    ASSERT_TRUE(loaded.root.LoadObject(reader, context));
    EXPECT_EQ(loaded.pit->reg, 0x36);
    EXPECT_EQ(loaded.drv->reg, 0x5A);
    // The load must use up every byte; a rest would mean that some record was skipped or not
    // expected.
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(test::SaveObjectBytes(loaded.root), BoardBytes());
}

TEST(DeviceTreeStateTest, LoadFailsAtTheFirstMismatch) {
    struct Case {
        const char* what;
        std::function<void(Board&)> change;
    };
    // The saved tree has PIT, then BUS. With FDC enabled, the loader looks for FDC after PIT and
    // finds BUS; with PIT disabled, it looks for BUS and finds PIT.
    const Case cases[] = {
        {"changed name", [](Board& b) { b.drv->name.Assign("HDD", -1); }},
        {"changed type",
         [](Board& b) {
             // A plain object where the saved tree had a device: no device blocks expected.
             b.bus->DeleteChildren();
             // The new child is again called DRV, so only the kind of object differs from the
             // saved tree. The drv pointer of the board must not be used after this.
             b.bus->AddChild(new PlainObject("DRV"), nullptr, nullptr);
         }},
        {"disabled child enabled", [](Board& b) { b.fdc->enabled = true; }},
        {"enabled child disabled", [](Board& b) { b.pit->enabled = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new board, since both the change and a load that breaks off leave the
        // tree altered.
        Board board;
        c.change(board);
        EXPECT_FALSE(test::LoadObjectBytes(board.root, BoardBytes()));
    }
}

// ---- Debug menu -----------------------------------------------------------------------------

TEST(DeviceMenuTest, DebugMenuGivesSubmenusOnlyToChildrenWithEntries) {
    TestDevice root("ROOT");
    TestDevice* pit = Add(root, "PIT");
    pit->withSwitch = true;
    Add(root, "QUIET");  // adds nothing
    auto* selector = new DeviceSelector();
    root.AddChild(selector, "_VIDSEL", nullptr);
    Add(*selector, "CGA")->withSwitch = true;
    Add(*selector, "MDA")->withSwitch = true;
    TestDevice* bios = Add(root, "BIOS");
    // TestDevice adds this entry for kMenuDebugInline only, yet the root is asked for kMenuDebug.
    // Its presence below shows that building the debug menu also asks the children for the inline
    // kind.
    bios->inlineEntry = "Trace INT 13h";

    EmuObjectNode menu;
    root.BuildMenu(&menu, kMenuDebug);
    // A selector adds no level of its own; kind-8 entries land directly in the menu.
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"PIT", "CGA", "MDA", "Trace INT 13h"}));
    ObjectNode* pitMenu = menu.Child(0);
    EXPECT_EQ(Captions(*pitMenu), (std::vector<std::string>{"TraceREG"}));

    // The menu counts as checked while a submenu does.
    EXPECT_FALSE(menu.IsChecked());
    // The menu is not built again: the check state is read from traceSwitch at the time of the
    // question.
    pit->traceSwitch = 1;
    EXPECT_TRUE(pitMenu->IsChecked());
    EXPECT_TRUE(menu.IsChecked());
}

TEST(DeviceMenuTest, OtherKindsReachEveryChild) {
    TestDevice root("ROOT");
    TestDevice* a = Add(root, "A");
    a->videoEntry = true;
    a->enabled = false;  // menus reach disabled children too
    EmuObjectNode menu;
    root.BuildMenu(&menu, kMenuVideo);
    // Kinds other than the debug menu add no level named after the child, so MODE stands directly
    // in the menu.
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"MODE"}));
}

// ---- Device selector ------------------------------------------------------------------------

struct SelectorInitCase {
    int32_t index;
    bool result;
    std::vector<bool> enabledAfter;
    Journal inits;
    bool running;
};

TEST(DeviceSelectorTest, InitEnablesTheSelectedChildOnly) {
    // The children start as enabled, disabled, enabled. Index 1 turns this around and starts B
    // alone. Index 3 is refused before any flag changes. Index -1 means no child: all are
    // disabled, and Init still succeeds with running set.
    const SelectorInitCase cases[] = {
        {1, true, {false, true, false}, {"B:init"}, true},
        {3, false, {true, false, true}, {}, false},  // beyond the children: nothing changes
        {-1, true, {false, false, false}, {}, true},
    };
    for (const SelectorInitCase& c : cases) {
        SCOPED_TRACE(c.index);
        Journal journal;
        DeviceSelector selector;
        Add(selector, "A", &journal);
        Add(selector, "B", &journal)->enabled = false;
        Add(selector, "C", &journal);
        selector.SelectedIndex = c.index;
        int32_t rate = 0;
        EXPECT_EQ(selector.Init(&rate), c.result);
        std::vector<bool> enabled;
        for (const auto& child : selector.children) {
            enabled.push_back(child->enabled);
        }
        EXPECT_EQ(enabled, c.enabledAfter);
        EXPECT_EQ(journal, c.inits);
        EXPECT_EQ(selector.running, c.running);
    }
    // A new selector has index 0, which is already beyond the end when there are no children.
    DeviceSelector empty;
    int32_t rate = 0;
    EXPECT_FALSE(empty.Init(&rate));
}

// The machine attaches only the devices that are enabled when it starts or gets a new renderer;
// the selector enables its child later, so it must hand the child what it holds itself.
TEST(DeviceSelectorTest, InitGivesTheChosenChildTheSelectorsServices) {
    FakeMachine machine;
    auto* stale = reinterpret_cast<VideoRenderer*>(0x50);
    auto* current = reinterpret_cast<VideoRenderer*>(0x58);
    auto* bus = reinterpret_cast<EventBusInterface*>(0x10);
    DeviceSelector selector;
    TestDevice* first = Add(selector, "A");
    TestDevice* second = Add(selector, "B");
    TestDevice* inner = Add(*second, "B1");
    TestDevice* innerOff = Add(*second, "B2");
    // All four begin with the old renderer and no bus, so any newer value found later must have
    // been handed down.
    for (Device* device : {first, second, inner, innerOff}) {
        device->AttachSubsystems(&machine, nullptr, nullptr, nullptr, nullptr, stale, nullptr,
                                 nullptr, nullptr);
    }
    innerOff->enabled = false;
    second->enabled = false;
    // Attaching the selector leaves its children alone: A is enabled and still has the old
    // renderer at the end. Passing the services on is the work of Init.
    selector.AttachSubsystems(&machine, bus, nullptr, nullptr, nullptr, current, nullptr, nullptr,
                              nullptr);
    selector.SelectedIndex = 1;
    int32_t rate = 0;
    ASSERT_TRUE(selector.Init(&rate));
    EXPECT_EQ(second->renderer, current);
    EXPECT_EQ(second->bus, bus);
    EXPECT_EQ(inner->renderer, current);
    EXPECT_EQ(innerOff->renderer, stale);  // reached through enabled devices only
    EXPECT_EQ(first->renderer, stale);     // not started
}

TEST(DeviceSelectorTest, FreshSelector) {
    DeviceSelector selector;
    EXPECT_STREQ(selector.name.CStr(), "_DEVSEL");
    EXPECT_TRUE(selector.IsSelector());
    EXPECT_EQ(selector.SelectedIndex, 0);
    EXPECT_EQ(selector.menuKind, 0);
    EXPECT_EQ(selector.choiceNames.Count(), 0);
    NarrowString context;
    EXPECT_TRUE(selector.AfterLoad(context));
}

TEST(DeviceSelectorTest, CheckSettingsRepairsABadIndex) {
    Journal journal;
    DeviceSelector selector;
    Add(selector, "A", &journal);
    Add(selector, "B", &journal);
    selector.SelectedIndex = 5;
    EXPECT_FALSE(selector.CheckSettings(false));
    EXPECT_EQ(selector.SelectedIndex, 0);
    // The check repairs -1 as well, although Init accepts it as "no child". The false result
    // reports that the index had to be changed.
    selector.SelectedIndex = -1;
    EXPECT_FALSE(selector.CheckSettings(false));
    EXPECT_EQ(selector.SelectedIndex, 0);
    selector.SelectedIndex = 1;
    EXPECT_TRUE(selector.CheckSettings(false));
    EXPECT_EQ(selector.SelectedIndex, 1);
}

TEST(DeviceSelectorTest, ApplySelection) {
    DeviceSelector selector;
    // Without children, even the default index 0 selects nothing.
    EXPECT_FALSE(selector.ApplySelection());
    Add(selector, "A")->enabled = true;
    Add(selector, "B")->enabled = false;
    Add(selector, "C")->enabled = true;
    selector.SelectedIndex = 1;
    EXPECT_TRUE(selector.ApplySelection());
    EXPECT_FALSE(selector.children[0]->enabled);
    EXPECT_TRUE(selector.children[1]->enabled);
    EXPECT_FALSE(selector.children[2]->enabled);
    // Three children allow indexes 0 to 2, so 3 is the first one beyond the end.
    selector.SelectedIndex = 3;
    EXPECT_FALSE(selector.ApplySelection());
}

TEST(DeviceSelectorTest, SetChoiceNamePadsWithEmptyTexts) {
    DeviceSelector selector;
    Add(selector, "A");
    Add(selector, "B");
    Add(selector, "C");
    // Names are accepted just for existing children, here 0 to 2. Anything outside is dropped
    // without growing the list.
    selector.SetChoiceName(3, NarrowString("ignored"));
    selector.SetChoiceName(-1, NarrowString("ignored"));
    EXPECT_EQ(selector.choiceNames.Count(), 0);
    // Setting index 2 in an empty list first fills positions 0 and 1 with empty texts, so that a
    // name's position always equals its child's index.
    selector.SetChoiceName(2, NarrowString("CGA (4/16 colors)"));
    ASSERT_EQ(selector.choiceNames.Count(), 3);
    EXPECT_STREQ(selector.choiceNames.Get(0)->CStr(), "");
    EXPECT_STREQ(selector.choiceNames.Get(1)->CStr(), "");
    EXPECT_STREQ(selector.choiceNames.Get(2)->CStr(), "CGA (4/16 colors)");
    selector.SetChoiceName(0, NarrowString("first"));
    EXPECT_STREQ(selector.choiceNames.Get(0)->CStr(), "first");
    EXPECT_EQ(selector.choiceNames.Count(), 3);
}

TEST(DeviceSelectorTest, DescribeStateAsksEveryEnabledDevice) {
    Journal journal;
    DeviceSelector selector;
    Add(selector, "A", &journal)->describeResult = true;
    Add(selector, "B", &journal)->enabled = false;
    selector.AddChild(new PlainObject("P"), nullptr, nullptr);
    Add(selector, "C", &journal);
    NarrowString out;
    // C is asked although A has already answered true: the results are combined without stopping
    // early, so every enabled device can add its text.
    EXPECT_TRUE(selector.DescribeState(out, true, 0));
    EXPECT_EQ(journal, (Journal{"A:describe", "C:describe"}));
    // Now C is the only device asked, and its false becomes the result.
    selector.children[0]->enabled = false;
    EXPECT_FALSE(selector.DescribeState(out, true, 0));
}

TEST(DeviceSelectorTest, BindsSelectedIndexWhateverEnabledOnlySays) {
    for (bool enabledOnly : {false, true}) {
        DeviceSelector selector;
        selector.SelectedIndex = 2;
        common::SettingsNode node;
        EXPECT_TRUE(selector.BindSettings(&node, enabledOnly));
        auto it = node.Values().find(NarrowString("SelectedIndex"));
        ASSERT_NE(it, node.Values().end());
        EXPECT_EQ(it->second->Type(), common::ValueType::S32);
        int32_t value = 0;
        ASSERT_TRUE(it->second->GetS32(&value));
        EXPECT_EQ(value, 2);
        // The bound value writes straight through to the field, and binding does no range check:
        // -1 arrives unchanged.
        ASSERT_TRUE(it->second->SetS32(-1));
        EXPECT_EQ(selector.SelectedIndex, -1);

        // A key that is already there is left alone.
        DeviceSelector other;
        // The node already holds SelectedIndex for the first selector. Binding the second one
        // succeeds but does not take the key over, so the next write still reaches the first.
        EXPECT_TRUE(other.BindSettings(&node, enabledOnly));
        ASSERT_TRUE(it->second->SetS32(1));
        EXPECT_EQ(selector.SelectedIndex, 1);
        EXPECT_EQ(other.SelectedIndex, 0);
    }
}

// The selector's own menu (kind 3 here) and its place in the debug menu (kind 7).
class SelectorMenuTest : public ::testing::Test {
protected:
    SelectorMenuTest() {
        selector.menuKind = kMenuVideo;
        for (const char* name : {"CGA", "MDA", "HGC"}) {
            TestDevice* adapter = Add(selector, name);
            adapter->videoEntry = true;
            adapter->withSwitch = true;
        }
        // Only the first child gets a choice name. The other two show that the menu falls back to
        // the child's own name.
        selector.SetChoiceName(0, NarrowString("CGA (4/16 colors)"));
    }
    DeviceSelector selector;
};

TEST_F(SelectorMenuTest, OwnMenuOffersTheChoiceAsARadioGroup) {
    EmuObjectNode menu;
    // An item already in the menu makes the selector put a separator before its entries.
    menu.AddItem(NarrowString("Stretch to Window"));
    selector.SelectedIndex = 1;
    selector.BuildMenu(&menu, kMenuVideo);
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"Stretch to Window", "---",
                                                        "CGA (4/16 colors)", "MDA", "HGC"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Positions 0 and 1 hold the earlier item and the separator, so the three adapters are at
        // 2 to 4.
        ObjectNode* entry = menu.Child(2 + i);
        EXPECT_EQ(Captions(*entry), (std::vector<std::string>{"Selected", "---", "MODE"}));
        ObjectNode* selected = entry->Child(0);
        EXPECT_TRUE(selected->IsRadio());
        EXPECT_EQ(selected->IsChecked(), i == 1);
        EXPECT_EQ(entry->IsChecked(), i == 1);
    }

    // The choice changes only while the machine is stopped.
    ObjectNode* third = menu.Child(4)->Child(0);
    // Set directly, without Init. The entry was built before this, so it has to look at running
    // each time it is asked, and Activate must refuse by itself rather than rely on the display.
    selector.running = true;
    EXPECT_FALSE(third->IsEnabled());
    EXPECT_FALSE(third->Activate());
    EXPECT_EQ(selector.SelectedIndex, 1);
    selector.running = false;
    EXPECT_TRUE(third->Activate());
    EXPECT_EQ(selector.SelectedIndex, 2);
}

TEST_F(SelectorMenuTest, EmptyMenuGetsNoLeadingSeparator) {
    EmuObjectNode menu;
    selector.BuildMenu(&menu, kMenuVideo);
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"CGA (4/16 colors)", "MDA", "HGC"}));
}

TEST_F(SelectorMenuTest, DebugMenuUsesTheChildNamesWithoutTheChoice) {
    EmuObjectNode menu;
    // The kind differs from menuKind, so the selector leaves out the "Selected" entry and the
    // choice name: the first caption is "CGA", not "CGA (4/16 colors)".
    selector.BuildMenu(&menu, kMenuDebug);
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"CGA", "MDA", "HGC"}));
    EXPECT_EQ(Captions(*menu.Child(0)), (std::vector<std::string>{"TraceREG"}));
}

TEST(DeviceSelectorMenuTest, SingleChildShowsNoChoiceAndNoExtraLevel) {
    struct Case {
        const char* what;
        bool submenu;
        std::vector<std::string> entryItems;
    };
    const Case cases[] = {
        // One submenu produced by the child takes the place of the level.
        {"one submenu", true, {"MODE"}},
        {"one item", false, {"MODE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSelector selector;
        selector.menuKind = kMenuVideo;
        TestDevice* only = Add(selector, "CGA");
        only->videoEntry = true;
        only->videoSubmenu = c.submenu;
        EmuObjectNode menu;
        selector.BuildMenu(&menu, kMenuVideo);
        // The caption is the child's name in both cases; the "SUB" caption of the child's own
        // submenu does not appear.
        ASSERT_EQ(Captions(menu), (std::vector<std::string>{"CGA"}));
        EXPECT_EQ(Captions(*menu.Child(0)), c.entryItems);
        // A submenu that takes the place of the level must also be linked to its new parent, not
        // just be listed there.
        EXPECT_EQ(menu.Child(0)->Parent(), &menu);
    }
}

TEST(DeviceSelectorMenuTest, OtherKindsGoToTheChildren) {
    DeviceSelector selector;
    selector.menuKind = kMenuVideo;
    Add(selector, "A")->inlineEntry = "ENTRY";
    EmuObjectNode menu;
    // The inline kind is not the selector's menuKind, so the child's entry lands directly in the
    // menu without a level or a choice.
    selector.BuildMenu(&menu, kMenuDebugInline);
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"ENTRY"}));
}

}  // namespace
}  // namespace emu
