// SPDX-License-Identifier: GPL-2.0-or-later
// The menu model: a tree of items, each with a caption, child items, check, enable and watch
// conditions over bound program variables, and actions run when the item is chosen. The state
// of an item is never stored: every query reads the bound variables again, so a menu always
// shows the current state of the machine. Bound variables, functions and other nodes must
// outlive the tree. Built, queried and activated on the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/strings.h"
#include "common/typed_value.h"

namespace common {

class ObjectNode;

// A function bound to a condition or an action; its byte answer is compared with the entry's
// value.
using NodeFunction = uint8_t (*)(void* argument);
// Receives the notifications of a node and of every node below it without a callback.
using NodeCallback = void (*)(void* context, ObjectNode* source);

class ObjectNodeBase {
public:
    virtual bool AddChild(ObjectNode* child) = 0;
    virtual WideString& Caption() = 0;
    virtual void SetCaption(const StringBase& text) = 0;
    virtual WideString& SecondText() = 0;
    virtual void SetSecondText(const StringBase& text) = 0;
    virtual ~ObjectNodeBase() = default;
    virtual bool Activate() = 0;
    virtual bool Notify(ObjectNode* source) = 0;
    virtual ObjectNode* NewNode(const StringBase& caption) = 0;
    virtual int ChildCount() = 0;
    virtual ObjectNode* Child(int index) = 0;
    virtual ObjectNode* AddNode(ObjectNode* node) = 0;
    virtual ObjectNode* AddItem(const StringBase& caption) = 0;
    virtual ObjectNode* AddItemById(int textId) = 0;
    virtual ObjectNode* AddByteOption(const StringBase& caption, uint8_t* variable, uint8_t value,
                                      uint8_t* enableVariable, uint8_t enableValue) = 0;
    virtual ObjectNode* AddByteOptionById(int textId, uint8_t* variable, uint8_t value,
                                          uint8_t* enableVariable, uint8_t enableValue) = 0;
    virtual ObjectNode* AddU32Option(const StringBase& caption, uint32_t* variable, uint32_t value,
                                     uint8_t* enableVariable, uint8_t enableValue) = 0;
    virtual ObjectNode* AddU32OptionById(int textId, uint32_t* variable, uint32_t value,
                                         uint8_t* enableVariable, uint8_t enableValue) = 0;
    virtual ObjectNode* AddSeparator() = 0;
    virtual ObjectNode* RemoveChild(int index) = 0;
    virtual void DeleteChildren() = 0;
    virtual ObjectNode* Parent() = 0;
    virtual bool SetParent(ObjectNode* parent) = 0;
    virtual bool IsChecked() = 0;
    virtual bool IsCheckable() = 0;
    virtual bool IsRadio() = 0;
    virtual void SetDefaultChecked(bool checked) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetDefaultEnabled(bool enabled) = 0;
    virtual bool IsWatchHit() = 0;
    virtual void SetDefaultWatch(bool watch) = 0;
    virtual bool IsSeparator() = 0;
    virtual ValueHolder& Value() = 0;
    virtual int TextId() = 0;
    virtual void SetTextId(int textId) = 0;
    virtual bool AddCheckNode(ObjectNode* other, uint8_t value) = 0;
    virtual bool AddCheckCall(NodeFunction function, void* argument, uint8_t value) = 0;
    virtual bool AddCheckByte(uint8_t* target, uint8_t value) = 0;
    virtual bool AddCheckU32(uint32_t* target, uint32_t value) = 0;
    virtual bool AddEnableNode(ObjectNode* other, uint8_t value) = 0;
    virtual bool AddEnableCall(NodeFunction function, void* argument, uint8_t value) = 0;
    virtual bool AddEnableByte(uint8_t* target, uint8_t value) = 0;
    virtual bool AddEnableU32(uint32_t* target, uint32_t value) = 0;
    virtual bool AddWatchNode(ObjectNode* other, uint8_t value) = 0;
    virtual bool AddWatchByte(uint8_t* target, uint8_t value) = 0;
    virtual bool AddWatchU32(uint32_t* target, uint32_t value) = 0;
    virtual bool AddActivateNode(ObjectNode* other) = 0;
    virtual bool AddCallAction(NodeFunction function, void* argument) = 0;
    virtual bool AddSetNodeAction(ObjectNode* other, uint8_t value) = 0;
    virtual bool AddToggleAction(uint8_t* target) = 0;
    virtual bool AddSetByteAction(uint8_t* target, uint8_t value) = 0;
    virtual bool AddSetBytesAction(uint8_t* target, uint8_t value, int count) = 0;
    virtual bool AddSetU32Action(uint32_t* target, uint32_t value) = 0;
    virtual void SetCallback(void* context, NodeCallback callback) = 0;

protected:
    ObjectNodeBase() = default;
};

class ObjectNode : public ObjectNodeBase {
public:
    ObjectNode() = default;
    ObjectNode(const ObjectNode&) = delete;
    ObjectNode& operator=(const ObjectNode&) = delete;
    // Deletes every child.
    ~ObjectNode() override;

    // False for null; true without change when child already has this node as its parent.
    bool AddChild(ObjectNode* child) override;
    WideString& Caption() override { return caption_; }
    void SetCaption(const StringBase& text) override;
    WideString& SecondText() override { return secondText_; }
    void SetSecondText(const StringBase& text) override;
    // False (and nothing done) for a separator, a disabled or unwatched item or an item with
    // children; otherwise runs every action and answers whether any of them changed something.
    bool Activate() override;
    // Hands source (this node when null) to the nearest callback on the way to the root;
    // false when there is none.
    bool Notify(ObjectNode* source) override;
    // A new detached node; the caller owns it until it is added somewhere.
    ObjectNode* NewNode(const StringBase& caption) override;
    int ChildCount() override { return static_cast<int>(children_.size()); }
    // index must be in 0 .. ChildCount - 1.
    ObjectNode* Child(int index) override;
    ObjectNode* AddNode(ObjectNode* node) override;
    ObjectNode* AddItem(const StringBase& caption) override;
    ObjectNode* AddItemById(int textId) override;
    // A check box over a byte flag: checked while the flag equals value; choosing it inverts
    // bit 0 of the flag, whatever value is.
    ObjectNode* AddByteOption(const StringBase& caption, uint8_t* variable, uint8_t value,
                              uint8_t* enableVariable, uint8_t enableValue) override;
    ObjectNode* AddByteOptionById(int textId, uint8_t* variable, uint8_t value,
                                  uint8_t* enableVariable, uint8_t enableValue) override;
    // One choice of a radio group over a selector: checked while the selector equals value;
    // choosing it stores value.
    ObjectNode* AddU32Option(const StringBase& caption, uint32_t* variable, uint32_t value,
                             uint8_t* enableVariable, uint8_t enableValue) override;
    ObjectNode* AddU32OptionById(int textId, uint32_t* variable, uint32_t value,
                                 uint8_t* enableVariable, uint8_t enableValue) override;
    ObjectNode* AddSeparator() override;
    // Takes the child out of the list and hands it to the caller; the child keeps its parent
    // pointer. index must be in 0 .. ChildCount - 1.
    ObjectNode* RemoveChild(int index) override;
    void DeleteChildren() override;
    ObjectNode* Parent() override { return parent_; }
    bool SetParent(ObjectNode* parent) override;
    bool IsChecked() override;
    bool IsCheckable() override { return checkable_ || radio_; }
    bool IsRadio() override { return radio_; }
    void SetDefaultChecked(bool checked) override { defaultChecked_ = checked ? 1 : 0; }
    bool IsEnabled() override;
    void SetDefaultEnabled(bool enabled) override { defaultEnabled_ = enabled ? 1 : 0; }
    bool IsWatchHit() override;
    void SetDefaultWatch(bool watch) override { defaultWatch_ = watch ? 1 : 0; }
    bool IsSeparator() override { return separator_; }
    ValueHolder& Value() override { return value_; }
    int TextId() override { return textId_; }
    // Stores the id; an id of 0 or above also replaces the caption with its UI text.
    void SetTextId(int textId) override;

    // Condition adders fail for a separator and for a null target. A node condition on this
    // node itself tests the node's own default flag instead.
    bool AddCheckNode(ObjectNode* other, uint8_t value) override;
    bool AddCheckCall(NodeFunction function, void* argument, uint8_t value) override;
    bool AddCheckByte(uint8_t* target, uint8_t value) override;
    bool AddCheckU32(uint32_t* target, uint32_t value) override;
    bool AddEnableNode(ObjectNode* other, uint8_t value) override;
    bool AddEnableCall(NodeFunction function, void* argument, uint8_t value) override;
    bool AddEnableByte(uint8_t* target, uint8_t value) override;
    bool AddEnableU32(uint32_t* target, uint32_t value) override;
    bool AddWatchNode(ObjectNode* other, uint8_t value) override;
    bool AddWatchByte(uint8_t* target, uint8_t value) override;
    bool AddWatchU32(uint32_t* target, uint32_t value) override;

    // Action adders fail for a separator and for a null target; the node actions also refuse
    // this node itself.
    bool AddActivateNode(ObjectNode* other) override;
    // The call counts as a change when the function answers 1.
    bool AddCallAction(NodeFunction function, void* argument) override;
    // Activates other when its checked state differs from value.
    bool AddSetNodeAction(ObjectNode* other, uint8_t value) override;
    bool AddToggleAction(uint8_t* target) override;
    bool AddSetByteAction(uint8_t* target, uint8_t value) override;
    // Sets target[0] .. target[count - 1]; fails for count below 1.
    bool AddSetBytesAction(uint8_t* target, uint8_t value, int count) override;
    bool AddSetU32Action(uint32_t* target, uint32_t value) override;
    void SetCallback(void* context, NodeCallback callback) override;

    virtual ObjectNode** ParentField() { return &parent_; }

private:
    enum class EntryKind : uint32_t {
        U32 = 0,         // condition: *u32 == value; action: *u32 = value
        Byte = 1,        // condition: *byte == value; action: *byte = value
        Node = 2,        // condition: the node's same query; action: the node's Activate
        ToggleByte = 3,  // action: invert bit 0 of *byte
        SetNode = 4,     // action: activate the node until its checked state equals value
        Call = 5,        // condition and action: function(argument) == value
    };

    struct Entry {
        EntryKind kind = EntryKind::U32;
        uint32_t* u32Target = nullptr;
        uint8_t* byteTarget = nullptr;
        ObjectNode* node = nullptr;
        NodeFunction function = nullptr;
        void* argument = nullptr;
        uint32_t value = 0;

        uint8_t ValueByte() const { return static_cast<uint8_t>(value); }
    };

    enum class Query { Check, Enable, Watch };

    bool Holds(const Entry& entry, Query query);
    bool AnyHolds(const std::vector<Entry>& conditions, Query query);
    bool RunAction(const Entry& entry, bool changed);
    // The common refusals of the adders: a separator node or a null target.
    bool Accepts(bool hasTarget) const { return !separator_ && hasTarget; }
    // Appends entry to list unless Accepts refuses; AddCheck also makes the node checkable.
    bool AddEntry(std::vector<Entry>& list, bool hasTarget, const Entry& entry);
    bool AddCheck(bool hasTarget, const Entry& entry);
    // Stores textId in item (a null item passes through): the ById adders' last step.
    static ObjectNode* WithTextId(ObjectNode* item, int textId);

    std::vector<std::unique_ptr<ObjectNode>> children_;
    ObjectNode* parent_ = nullptr;
    WideString caption_;
    WideString secondText_;
    ValueHolder value_;
    int32_t textId_ = -1;
    // The default flags are bytes: a condition on the node itself reads them through a byte
    // pointer.
    uint8_t defaultChecked_ = 0;
    bool checkable_ = false;
    bool radio_ = false;
    uint8_t defaultEnabled_ = 1;
    uint8_t defaultWatch_ = 1;
    bool separator_ = false;
    std::vector<Entry> checkConditions_;
    std::vector<Entry> enableConditions_;
    std::vector<Entry> watchConditions_;
    std::vector<Entry> actions_;
    void* callbackContext_ = nullptr;
    NodeCallback callback_ = nullptr;
};

}  // namespace common
