// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/device.h"

#include "common/settings_node.h"
#include "common/state_block.h"
#include "common/typed_value.h"
#include "emu/core/emu_object_node.h"

namespace emu {

namespace {

// Passes services, notifications, state, menus and debugger text through a tree of emulated
// devices. A device holds plain pointers to the machine's services, and requests such as Notify
// and DescribeChildren walk its children and skip the disabled ones. A selector turns its index
// into the children's enabled flags, hands its own service pointers to the chosen branch and then
// starts it. The services therefore have to be attached to a selector before its Init, because
// Init copies whatever pointers it holds at that moment.
constexpr uint8_t kDeviceVersion = 0;

bool IsSelectorChild(EmuObject* child) {
    return child->IsDevice() && static_cast<Device*>(child)->IsSelector();
}

// Gives device and every enabled device below it, reached through enabled devices, the
// services of from.
void AttachFrom(const Device& from, Device& device) {
    device.AttachSubsystems(from.machine, from.bus, from.memory, from.ports, from.interrupts,
                            from.renderer, from.keyState, from.drives, from.mouse);
    // A disabled child ends the descent, so its whole branch keeps the pointers it had. A nested
    // selector may still carry flags from an earlier choice; its own Init sets them and attaches
    // its chosen child again.
    for (const auto& child : device.children) {
        if (child->IsDevice() && child->enabled) {
            AttachFrom(from, *static_cast<Device*>(child.get()));
        }
    }
}

}  // namespace

// ---- Device ---------------------------------------------------------------------------------

Device::Device() : params(std::make_unique<ParamSet>()) {}

Device::~Device() = default;

bool Device::Init(int32_t* rate) {
    // Set before the children start, so code that reads the flag during their start finds it true.
    // After a failed start it takes Done to clear it.
    running = true;
    return CompositeObject::Init(rate);
}

void Device::Done() {
    // The children stop while the applied parameter values and the running flag still stand; both
    // are taken back afterwards.
    CompositeObject::Done();
    params->ResetApplied();
    running = false;
}

void Device::BuildMenu(EmuObjectNode* menu, int kind) {
    if (kind != kMenuDebug) {
        CompositeObject::BuildMenu(menu, kind);
        return;
    }
    // One node is held and reused while children leave it empty.
    std::unique_ptr<EmuObjectNode> node;
    for (const auto& child : children) {
        if (IsSelectorChild(child.get())) {
            // A selector adds no level of its own.
            child->BuildMenu(menu, kMenuDebug);
            // Skips the inline pass below too, so a selector is asked for the debug kind alone.
            continue;
        }
        if (!node) {
            node = std::make_unique<EmuObjectNode>();
        }
        child->BuildMenu(node.get(), kMenuDebug);
        if (node->ChildCount() > 0) {
            node->SetCaption(child->name);
            // The menu takes over the node, and release leaves the holder null, so the next child
            // gets a new one. The raw pointer is kept for the check link.
            EmuObjectNode* submenu = node.release();
            menu->AddNode(submenu);
            // The menu counts as checked while the submenu does.
            menu->AddCheckNode(submenu, 1);
        }
        child->BuildMenu(menu, kMenuDebugInline);
    }
}

bool Device::IsDevice() {
    return true;
}

bool Device::VisitState(common::StateVisitor& s) {
    return params->VisitState(s) && s.VersionBlock("_DEV", kDeviceVersion);
}

bool Device::Notify(uint32_t flags) {
    for (const auto& child : children) {
        // A disabled child neither hears the flags nor can refuse them. After a refusal the
        // siblings before it have already been notified and those after it have not.
        if (child->IsDevice() && child->enabled &&
            !static_cast<Device*>(child.get())->Notify(flags)) {
            return false;
        }
    }
    return true;
}

bool Device::ReservedHook(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t) {
    return false;
}

bool Device::IsSelector() {
    return false;
}

bool Device::DescribeState(common::NarrowString& /*out*/, bool /*flag*/, int /*arg*/) {
    return false;
}

bool Device::DescribeChildren(common::NarrowString& out, bool flag, int arg) {
    bool any = false;
    for (const auto& child : children) {
        // Unlike Notify, the walk goes on whatever a child answers, so later children get their
        // turn too.
        if (child->enabled && child->IsDevice() &&
            static_cast<Device*>(child.get())->DescribeState(out, flag, arg)) {
            any = true;
        }
    }
    return any;
}

void Device::AttachSubsystems(MachineInterface* machineLink, EventBusInterface* busLink,
                              MemoryInterface* memoryLink, PortInterface* portsLink,
                              InterruptSystemInterface* interruptsLink, VideoRenderer* rendererLink,
                              KeyStateInterface* keyStateLink, DriveManagerInterface* drivesLink,
                              MouseInterface* mouseLink) {
    machine = machineLink;
    bus = busLink;
    memory = memoryLink;
    ports = portsLink;
    interrupts = interruptsLink;
    renderer = rendererLink;
    keyState = keyStateLink;
    drives = drivesLink;
    mouse = mouseLink;
    // The parameter set keeps its own machine pointer, which must change together with the
    // device's.
    params->machine = machineLink;
}

bool Device::SetIrqParam(int32_t line, bool enabled, bool standalone) {
    // A device without an "IRQ" parameter of its own gets a new one.
    if (!params->Remove("IRQ")) {
        return false;
    }
    // A negative line ends here with the parameter gone; irqEnabled and irq keep their old values.
    if (line < 0) {
        return true;
    }
    irqEnabled = enabled;
    irq = line;
    return params->AddIrq("IRQ", standalone, &irqEnabled, reinterpret_cast<uint64_t*>(&irq));
}

// ---- DeviceSelector -------------------------------------------------------------------------

DeviceSelector::DeviceSelector() {
    name.Assign("_DEVSEL", -1);
}

DeviceSelector::~DeviceSelector() = default;

bool DeviceSelector::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    if (node != nullptr) {
        if (common::ValueRef* value = node->AddValue(common::NarrowString("SelectedIndex"))) {
            value->Bind(&SelectedIndex);
        }
    }
    return CompositeObject::BindSettings(node, enabledOnly);
}

bool DeviceSelector::CheckSettings(bool enabledOnly) {
    if (SelectedIndex >= 0 && SelectedIndex < static_cast<int32_t>(children.size())) {
        return CompositeObject::CheckSettings(enabledOnly);
    }
    // With three children, 3 and -1 both become 0. The children are checked all the same, but
    // their answer is dropped because the repair already makes the result false.
    SelectedIndex = 0;
    CompositeObject::CheckSettings(enabledOnly);
    return false;
}

bool DeviceSelector::Init(int32_t* rate) {
    // Leaves before any flag changes. With two children an index of 2 fails here, while -1 passes
    // and disables both.
    if (SelectedIndex >= static_cast<int32_t>(children.size())) {
        return false;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->enabled = static_cast<int32_t>(i) == SelectedIndex;
    }
    // The machine attached only the devices that were enabled then: a child disabled while the
    // services or the renderer were replaced still holds the old ones.
    EmuObject* chosen =
        SelectedIndex >= 0 ? children[static_cast<size_t>(SelectedIndex)].get() : nullptr;
    if (chosen != nullptr && chosen->IsDevice()) {
        AttachFrom(*this, *static_cast<Device*>(chosen));
    }
    // Device::Init is bypassed, so its flag has to be set here, again before the children start.
    running = true;
    return CompositeObject::Init(rate);
}

void DeviceSelector::BuildMenu(EmuObjectNode* menu, int kind) {
    const bool ownMenu = kind == menuKind;
    if (!ownMenu && kind != kMenuDebug) {
        CompositeObject::BuildMenu(menu, kind);
        return;
    }
    const bool offerChoice = ownMenu && children.size() > 1;
    bool firstOwnEntry = true;
    std::unique_ptr<EmuObjectNode> node;
    for (size_t i = 0; i < children.size(); ++i) {
        EmuObject* child = children[i].get();
        if (!node) {
            node = std::make_unique<EmuObjectNode>();
        }
        // The item is tied to SelectedIndex itself; the children's enabled flags follow at the
        // next Init or ApplySelection.
        if (offerChoice) {
            // The choice cannot change while the machine runs.
            common::ObjectNode* item = node->AddU32Option(
                common::NarrowString("Selected"), reinterpret_cast<uint32_t*>(&SelectedIndex),
                static_cast<uint32_t>(i), reinterpret_cast<uint8_t*>(&running), 0);
            node->AddCheckNode(item, 1);
            node->AddSeparator();
        }
        child->BuildMenu(node.get(), kind);
        if (node->ChildCount() == 0) {
            continue;
        }
        // A level that holds a single submenu is not shown: the submenu takes its place.
        std::unique_ptr<common::ObjectNode> entry;
        std::unique_ptr<EmuObjectNode> emptied;
        if (node->ChildCount() == 1 && node->Child(0)->ChildCount() > 0) {
            entry.reset(node->RemoveChild(0));
            // Moving the outer node away leaves node null, so the next child starts with a fresh
            // one.
            emptied = std::move(node);
        } else {
            entry = std::move(node);
        }
        const common::StringBase* caption = &child->name;
        if (ownMenu) {
            const common::StringBase* choice = choiceNames.Get(static_cast<int>(i));
            if (choice != nullptr && !choice->IsEmpty()) {
                caption = choice;
            }
            if (firstOwnEntry && menu->ChildCount() > 0) {
                menu->AddSeparator();
            }
            firstOwnEntry = false;
        }
        entry->SetCaption(*caption);
        menu->AddNode(entry.release());
    }
}

bool DeviceSelector::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

bool DeviceSelector::IsSelector() {
    return true;
}

bool DeviceSelector::DescribeState(common::NarrowString& out, bool flag, int arg) {
    return DescribeChildren(out, flag, arg);
}

// Sets the same flags as Init but attaches and starts nothing. An index that names no child
// disables them all before the false answer.
bool DeviceSelector::ApplySelection() {
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->enabled = static_cast<int32_t>(i) == SelectedIndex;
    }
    return SelectedIndex >= 0 && SelectedIndex < static_cast<int32_t>(children.size());
}

void DeviceSelector::SetChoiceName(int index, const common::StringBase& text) {
    if (index < 0 || index >= static_cast<int>(children.size())) {
        return;
    }
    const common::NarrowString empty;
    // Fills the gap with empty names, for which BuildMenu falls back to the child's own name.
    // Index 2 on an empty list adds three entries and writes the third.
    while (choiceNames.Count() <= index) {
        choiceNames.Add(empty);
    }
    choiceNames.Get(index)->AssignAny(text);
}

}  // namespace emu
