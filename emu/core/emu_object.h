// SPDX-License-Identifier: GPL-2.0-or-later
// The root of everything that lives inside an emulated machine: a named node with an id, a
// parent, a log console and an enable flag, the life-cycle calls that a machine forwards down
// its trees, and the object block that every object writes into and reads from a saved state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/strings.h"

namespace common {
class SettingsNode;
class StateBlock;
class StateVisitor;
class TextConsole;
}  // namespace common

namespace emu {

class CompositeObject;
class EmuObject;
class EmuObjectNode;
class EventBus;

// Names seen so far by the duplicate-name check.
using NameMap = std::map<common::NarrowString, EmuObject*, common::NarrowStringOrder>;

class EmuObject {
public:
    EmuObject() = default;
    EmuObject(const EmuObject&) = delete;
    EmuObject& operator=(const EmuObject&) = delete;

    // This object when its name is empty, else null (a composite searches its children).
    virtual EmuObject* FindUnnamed();
    // The first object whose name is already in names (or, with checkUnnamed, is empty);
    // inserts the names it visits.
    virtual EmuObject* FindDuplicateName(NameMap& names, bool checkUnnamed);
    // Binds the object's settings into node; true when node is not null.
    virtual bool BindSettings(common::SettingsNode* node, bool enabledOnly);
    virtual bool CheckSettings(bool enabledOnly);
    // An event bus that still holds callbacks or named events of the object drops them.
    virtual ~EmuObject();
    // rate is the event-bus rate in Hz that the object asks for; it may only raise it.
    virtual bool Init(int32_t* rate);
    virtual void Done();
    virtual void BuildMenu(EmuObjectNode* menu, int kind);
    // 1 for a processor device, 0 for everything else.
    virtual int GetKind();
    virtual bool IsDevice();
    // The object block: start marker, "_VER", "_ENBL", SaveState, the enabled children's
    // blocks (composites), end marker.
    virtual bool SaveObject(common::StateBlock& block);
    virtual bool LoadObject(common::StateBlock& block, common::NarrowString& context);
    // The object's own state inside its block: VisitState in the one direction or the other.
    virtual bool SaveState(common::StateBlock& block);
    virtual bool LoadState(common::StateBlock& block, common::NarrowString& context);
    // The object's fields, listed once for a save and a load (a class lists its base's first).
    virtual bool VisitState(common::StateVisitor& s);
    // The display name, or a model name of the concrete class; never null.
    virtual const char* GetName();
    virtual void SetLogConsole(common::TextConsole* console);

    // name, then ".parent" for every ancestor that has a parent itself (the root is left out).
    void GetFullName(common::NarrowString& out) const;
    // The first unnamed object (checkUnnamed) or duplicate name (checkDuplicates), or null.
    EmuObject* FindBadName(bool checkUnnamed, bool checkDuplicates);
    // Prints the formatted text on the console in its default colour (also an empty text).
    void LogText(const char* format, ...);
    // Prints the formatted text, when not empty, in the error colour.
    void Log(const char* format, ...);

    // Names the object's block in saved states, its debug submenu and its trace lines.
    common::NarrowString name;
    // Short identifier; when set, trace lines use it instead of name.
    common::NarrowString id;
    CompositeObject* parent = nullptr;
    // Receives the object's log lines; not owned.
    common::TextConsole* console = nullptr;
    // A disabled object is skipped by Init, Done, the enabled-only walks and the state.
    bool enabled = true;
    // The event bus that holds callbacks or named events of the object; it clears this when it
    // is destroyed first.
    EventBus* callbackHolder = nullptr;

protected:
    // The object block without the composite's children: steps shared by both classes. The
    // head's marker, "_VER" and "_ENBL" are one list for both directions.
    bool VisitObjectHead(common::StateVisitor& s);
    bool SaveObjectHead(common::StateBlock& block);
    bool SaveObjectTail(common::StateBlock& block);
    bool LoadObjectHead(common::StateBlock& block, common::NarrowString& context);
    bool LoadObjectTail(common::StateBlock& block);
};

// An object that owns an ordered list of children and forwards the life-cycle calls to them.
class CompositeObject : public EmuObject {
public:
    CompositeObject() = default;
    ~CompositeObject() override;

    EmuObject* FindUnnamed() override;
    EmuObject* FindDuplicateName(NameMap& names, bool checkUnnamed) override;
    bool BindSettings(common::SettingsNode* node, bool enabledOnly) override;
    bool CheckSettings(bool enabledOnly) override;
    // Enabled children in order, each with a copy of the rate; the rate ends as the largest.
    bool Init(int32_t* rate) override;
    // Enabled children in reverse order.
    void Done() override;
    void BuildMenu(EmuObjectNode* menu, int kind) override;
    bool SaveObject(common::StateBlock& block) override;
    bool LoadObject(common::StateBlock& block, common::NarrowString& context) override;
    void SetLogConsole(common::TextConsole* console) override;
    // Called once the object's block and its children's blocks were read.
    virtual bool AfterLoad(common::NarrowString& context);
    // Takes ownership of child (false for null); a non-null name or id replaces the child's.
    virtual bool AddChild(EmuObject* child, const char* name, const char* id);
    virtual void DeleteChildren();

    // The first direct child whose name equals text exactly, or null.
    EmuObject* FindChildByName(const char* text) const;

    // Owned; the order is that of Init, the state, the menus and the notifications.
    std::vector<std::unique_ptr<EmuObject>> children;
};

}  // namespace emu
