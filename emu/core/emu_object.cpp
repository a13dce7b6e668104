// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/emu_object.h"

#include "common/state_block.h"
#include "emu/core/event_bus.h"

namespace emu {

namespace {

// Gives a single object neutral defaults and makes a composite pass the same calls on to its
// children in list order, with shutdown running backwards. Saved blocks nest: the head opens a
// block under the object's name and carries the version, the enable flag and the object's own
// state, then come the children's blocks, and the tail closes it. A load walks the same sequence,
// so names, child order and the set of enabled children must match those of the save.
constexpr uint8_t kObjectVersion = 0;

}  // namespace

// ---- EmuObject ------------------------------------------------------------------------------

EmuObject::~EmuObject() {
    // The bus keeps raw pointers to its owners, so its entries must go before this object does, or
    // a later tick would call back with a destroyed owner.
    if (callbackHolder != nullptr) {
        callbackHolder->ForgetOwner(this);
    }
}

EmuObject* EmuObject::FindUnnamed() {
    return name.IsEmpty() ? this : nullptr;
}

EmuObject* EmuObject::FindDuplicateName(NameMap& names, bool checkUnnamed) {
    if (checkUnnamed && name.IsEmpty()) {
        return this;
    }
    // emplace never overwrites: the first holder of a name stays in the map and the later object
    // is the one returned.
    return names.emplace(name, this).second ? nullptr : this;
}

bool EmuObject::BindSettings(common::SettingsNode* node, bool /*enabledOnly*/) {
    return node != nullptr;
}

bool EmuObject::CheckSettings(bool /*enabledOnly*/) {
    return true;
}

bool EmuObject::Init(int32_t* /*rate*/) {
    return true;
}

void EmuObject::Done() {}

void EmuObject::BuildMenu(EmuObjectNode* /*menu*/, int /*kind*/) {}

int EmuObject::GetKind() {
    return 0;
}

bool EmuObject::IsDevice() {
    return false;
}

bool EmuObject::SaveObject(common::StateBlock& block) {
    return SaveObjectHead(block) && SaveObjectTail(block);
}

bool EmuObject::LoadObject(common::StateBlock& block, common::NarrowString& context) {
    return LoadObjectHead(block, context) && LoadObjectTail(block);
}

bool EmuObject::SaveState(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    return VisitState(s);
}

bool EmuObject::LoadState(common::StateBlock& block, common::NarrowString& /*context*/) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    return VisitState(s);
}

bool EmuObject::VisitState(common::StateVisitor& /*s*/) {
    return true;
}

const char* EmuObject::GetName() {
    return name.CStr();
}

void EmuObject::SetLogConsole(common::TextConsole* newConsole) {
    console = newConsole;
}

void EmuObject::GetFullName(common::NarrowString& out) const {
    out.AssignNarrow(name);
    // An object "timer" in "board" in a root "pc" becomes "timer.board". The event bus finds the
    // owners of saved events by this text, so another format would break loading existing states.
    for (const EmuObject* ancestor = parent; ancestor != nullptr && ancestor->parent != nullptr;
         ancestor = ancestor->parent) {
        out.Append(".");
        out.AppendNarrow(ancestor->name);
    }
}

EmuObject* EmuObject::FindBadName(bool checkUnnamed, bool checkDuplicates) {
    if (!checkDuplicates) {
        return checkUnnamed ? FindUnnamed() : nullptr;
    }
    // One map serves the whole walk, so names must be unique across the entire subtree and not
    // just among siblings.
    NameMap names;
    return FindDuplicateName(names, checkUnnamed);
}

bool EmuObject::VisitObjectHead(common::StateVisitor& s) {
    // A load reads into a copy, which leaves the current flag intact for the comparison below.
    bool stored = enabled;
    if (!s.Open(name) || !s.Expect(kObjectVersion, "_VER") || !s(stored, "_ENBL")) {
        return false;
    }
    if (s.Loading()) {
        // A state cannot switch off what the machine assembled: a disabled processor would miss
        // its start and still be run, a disabled device would be left out of every later save.
        if (enabled && !stored) {
            common::NarrowString fullName;
            GetFullName(fullName);
            Log("[ERROR] %s: saved state switches off this part of the machine", fullName.CStr());
            return false;
        }
        // The flag is taken at once: a failed load keeps what it has read so far.
        enabled = stored;
    }
    return true;
}

bool EmuObject::SaveObjectHead(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    return VisitObjectHead(s) && SaveState(block);
}

bool EmuObject::SaveObjectTail(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kSave);
    // The end marker uses the current name, which therefore must not change between head and tail.
    return s.Close(name);
}

bool EmuObject::LoadObjectHead(common::StateBlock& block, common::NarrowString& context) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    // The enable flag is already taken over when LoadState runs; a rejected head keeps LoadState
    // from running at all.
    return VisitObjectHead(s) && LoadState(block, context);
}

bool EmuObject::LoadObjectTail(common::StateBlock& block) {
    common::StateVisitor s(block, common::StateVisitor::Direction::kLoad);
    return s.Close(name);
}

// ---- CompositeObject ------------------------------------------------------------------------

CompositeObject::~CompositeObject() {
    // Inside a destructor this runs CompositeObject's own version, not an override. Members of
    // derived classes are already gone, so children must not use them while being destroyed.
    DeleteChildren();
}

EmuObject* CompositeObject::FindUnnamed() {
    if (name.IsEmpty()) {
        return this;
    }
    for (const auto& child : children) {
        if (EmuObject* found = child->FindUnnamed()) {
            return found;
        }
    }
    return nullptr;
}

EmuObject* CompositeObject::FindDuplicateName(NameMap& names, bool checkUnnamed) {
    if (EmuObject* found = EmuObject::FindDuplicateName(names, checkUnnamed)) {
        return found;
    }
    for (const auto& child : children) {
        if (EmuObject* found = child->FindDuplicateName(names, checkUnnamed)) {
            return found;
        }
    }
    return nullptr;
}

bool CompositeObject::BindSettings(common::SettingsNode* node, bool enabledOnly) {
    bool ok = true;
    for (const auto& child : children) {
        if (!enabledOnly || child->enabled) {
            // The call stands before "&& ok" so that a failed child does not keep the later ones
            // from being bound.
            ok = child->BindSettings(node, enabledOnly) && ok;
        }
    }
    return ok;
}

bool CompositeObject::CheckSettings(bool enabledOnly) {
    bool ok = true;
    for (const auto& child : children) {
        if (!enabledOnly || child->enabled) {
            ok = child->CheckSettings(enabledOnly) && ok;
        }
    }
    return ok;
}

bool CompositeObject::Init(int32_t* rate) {
    for (const auto& child : children) {
        if (!child->enabled) {
            continue;
        }
        // With *rate at 100, a child asking for 300 raises it to 300; the next one starts from
        // 300, and if it writes 200 the result stays 300.
        int32_t asked = *rate;
        if (!child->Init(&asked)) {
            // Earlier children stay initialised here, and a later Done reaches every enabled
            // child, including those whose Init never ran.
            return false;
        }
        if (asked > *rate) {
            *rate = asked;
        }
    }
    return true;
}

void CompositeObject::Done() {
    // Backwards, so that a child stops while those initialised before it are still running.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->enabled) {
            (*it)->Done();
        }
    }
}

void CompositeObject::BuildMenu(EmuObjectNode* menu, int kind) {
    // Disabled children contribute to the menu too, unlike in Init and Done.
    for (const auto& child : children) {
        child->BuildMenu(menu, kind);
    }
}

bool CompositeObject::SaveObject(common::StateBlock& block) {
    if (!SaveObjectHead(block)) {
        return false;
    }
    for (const auto& child : children) {
        if (child->enabled && !child->SaveObject(block)) {
            return false;
        }
    }
    return SaveObjectTail(block);
}

bool CompositeObject::LoadObject(common::StateBlock& block, common::NarrowString& context) {
    if (!LoadObjectHead(block, context)) {
        return false;
    }
    // The blocks expected are those of the children enabled in memory now, in order.
    for (const auto& child : children) {
        if (child->enabled && !child->LoadObject(block, context)) {
            return false;
        }
    }
    // A child's AfterLoad runs within its own LoadObject, hence before its parent's, and a false
    // from either fails the whole load.
    return LoadObjectTail(block) && AfterLoad(context);
}

void CompositeObject::SetLogConsole(common::TextConsole* newConsole) {
    console = newConsole;
    for (const auto& child : children) {
        child->SetLogConsole(newConsole);
    }
}

bool CompositeObject::AfterLoad(common::NarrowString& /*context*/) {
    return true;
}

bool CompositeObject::AddChild(EmuObject* child, const char* childName, const char* childId) {
    if (child == nullptr) {
        return false;
    }
    if (childName != nullptr) {
        child->name.Assign(childName, -1);
    }
    if (childId != nullptr) {
        child->id.Assign(childId, -1);
    }
    // From here the list deletes the child, so it must come from new and have no other owner.
    children.emplace_back(child);
    // Replaces whatever console the child had, through its whole subtree if it is a composite.
    child->SetLogConsole(console);
    child->parent = this;
    return true;
}

void CompositeObject::DeleteChildren() {
    // In order, first child first.
    for (auto& child : children) {
        // Emptied slots stay in the list as null until clear, so a child's destructor must not
        // walk its parent's children.
        child.reset();
    }
    children.clear();
}

EmuObject* CompositeObject::FindChildByName(const char* text) const {
    // Looks at disabled children too; among equal names the earliest added wins.
    for (const auto& child : children) {
        if (child->name.CompareC(text) == 0) {
            return child.get();
        }
    }
    return nullptr;
}

}  // namespace emu
