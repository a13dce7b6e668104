// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/object_node.h"

#include <utility>

#include "common/locale.h"

namespace common {

namespace {

// The common frame of the option adders: no item without a variable; setup gives the new item its
// check and action, then the optional enable condition follows.
template <typename Setup>
ObjectNode* AddOption(ObjectNode& menu, const StringBase& caption, bool hasVariable,
                      uint8_t* enableVariable, uint8_t enableValue, Setup setup) {
    // Refusing before AddItem leaves the menu untouched; a later check would leave behind an item
    // bound to nothing.
    if (!hasVariable) {
        return nullptr;
    }
    // AddItem also answers null when menu itself is a separator, so that case ends here too.
    ObjectNode* item = menu.AddItem(caption);
    if (item == nullptr) {
        return nullptr;
    }
    setup(*item);
    // Without an enable variable the item gets no enable condition, and IsEnabled then falls back
    // to the default flag, which starts as 1.
    if (enableVariable != nullptr) {
        item->AddEnableByte(enableVariable, enableValue);
    }
    return item;
}

}  // namespace

ObjectNode::~ObjectNode() = default;

bool ObjectNode::AddChild(ObjectNode* child) {
    if (child == nullptr) {
        return false;
    }
    // The list owns its nodes through unique_ptr, so entering the same node a second time would
    // delete it twice.
    if (child->Parent() == this) {
        return true;
    }
    // From here on the node is owned by this list, and the caller's pointer is only a reference.
    children_.emplace_back(child);
    child->SetParent(this);
    return true;
}

void ObjectNode::SetCaption(const StringBase& text) {
    caption_.AssignAny(text);
}

void ObjectNode::SetSecondText(const StringBase& text) {
    secondText_.AssignAny(text);
}

ObjectNode* ObjectNode::NewNode(const StringBase& caption) {
    auto* node = new ObjectNode();
    node->SetCaption(caption);
    return node;
}

ObjectNode* ObjectNode::Child(int index) {
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge unsigned
    // value and is caught the same way.
    return children_.at(index).get();
}

ObjectNode* ObjectNode::AddNode(ObjectNode* node) {
    return AddChild(node) ? node : nullptr;
}

ObjectNode* ObjectNode::AddItem(const StringBase& caption) {
    if (separator_) {
        return nullptr;
    }
    // The unique_ptr keeps the new node from leaking if adding it fails or throws.
    std::unique_ptr<ObjectNode> item(NewNode(caption));
    if (AddNode(item.get()) == nullptr) {
        return nullptr;
    }
    // The child list owns the node by now, so this second claim must be dropped without deleting;
    // the returned pointer is for use only.
    return item.release();
}

// Writes the field directly instead of calling SetTextId, because the caption has already been
// looked up by the ById adders.
ObjectNode* ObjectNode::WithTextId(ObjectNode* item, int textId) {
    if (item != nullptr) {
        item->textId_ = textId;
    }
    return item;
}

// The text is fetched once, in the language current at this moment. After a language switch,
// SetTextId with the item's TextId fetches it again.
ObjectNode* ObjectNode::AddItemById(int textId) {
    return WithTextId(AddItem(CLocale::GetText(textId)), textId);
}

ObjectNode* ObjectNode::AddByteOption(const StringBase& caption, uint8_t* variable, uint8_t value,
                                      uint8_t* enableVariable, uint8_t enableValue) {
    // The check and the action share one variable. With value 1, a flag of 0 shows unchecked, and
    // choosing the item makes it 1 and checked; with value 0 the display is inverted, so a flag of
    // 1 shows unchecked.
    return AddOption(*this, caption, variable != nullptr, enableVariable, enableValue,
                     [&](ObjectNode& item) {
                         item.AddCheckByte(variable, value);
                         item.AddToggleAction(variable);
                     });
}

ObjectNode* ObjectNode::AddByteOptionById(int textId, uint8_t* variable, uint8_t value,
                                          uint8_t* enableVariable, uint8_t enableValue) {
    return WithTextId(
        AddByteOption(CLocale::GetText(textId), variable, value, enableVariable, enableValue),
        textId);
}

ObjectNode* ObjectNode::AddU32Option(const StringBase& caption, uint32_t* variable, uint32_t value,
                                     uint8_t* enableVariable, uint8_t enableValue) {
    // No group object exists: items belong together only by sharing variable. With values 0, 1 and
    // 2 over a selector holding 1, the second item is checked; choosing the third stores 2, and
    // the next query finds only the third checked.
    return AddOption(*this, caption, variable != nullptr, enableVariable, enableValue,
                     [&](ObjectNode& item) {
                         item.radio_ = true;
                         item.AddCheckU32(variable, value);
                         item.AddSetU32Action(variable, value);
                     });
}

ObjectNode* ObjectNode::AddU32OptionById(int textId, uint32_t* variable, uint32_t value,
                                         uint8_t* enableVariable, uint8_t enableValue) {
    return WithTextId(
        AddU32Option(CLocale::GetText(textId), variable, value, enableVariable, enableValue),
        textId);
}

ObjectNode* ObjectNode::AddSeparator() {
    ObjectNode* item = AddItem(WideString());
    if (item != nullptr) {
        // Set last, because from then on the node refuses conditions, actions and new items.
        item->separator_ = true;
    }
    return item;
}

ObjectNode* ObjectNode::RemoveChild(int index) {
    // Moving the pointer out leaves a null slot, so the erase below removes the slot without
    // deleting the node. at() also checks the index before it is used for the iterator.
    std::unique_ptr<ObjectNode> child = std::move(children_.at(index));
    children_.erase(children_.begin() + index);
    // The caller now owns the node and its whole subtree; the children behind it have moved down
    // by one index.
    return child.release();
}

void ObjectNode::DeleteChildren() {
    // Deletes whole subtrees, so conditions and actions elsewhere that name one of these nodes
    // must not be evaluated afterwards. With no children left, this node can be activated again.
    children_.clear();
}

// Only records the pointer; neither the old nor the new parent's child list is touched. AddChild
// is what keeps both sides in step.
bool ObjectNode::SetParent(ObjectNode* parent) {
    parent_ = parent;
    return true;
}

void ObjectNode::SetTextId(int textId) {
    textId_ = textId;
    // A negative id, such as the initial -1, stands for no UI text, so the present caption is
    // kept.
    if (textId >= 0) {
        caption_ = CLocale::GetText(textId);
    }
}

// --- Conditions ---

bool ObjectNode::Holds(const Entry& entry, Query query) {
    switch (entry.kind) {
        case EntryKind::U32:
            return *entry.u32Target == entry.value;
        case EntryKind::Byte:
            return *entry.byteTarget == entry.ValueByte();
        case EntryKind::Node:
            // The same question is passed on to the other node, which evaluates its own conditions
            // in turn. Node conditions must therefore not form a loop.
            switch (query) {
                case Query::Check:
                    return entry.node->IsChecked();
                case Query::Enable:
                    return entry.node->IsEnabled();
                case Query::Watch:
                    return entry.node->IsWatchHit();
            }
            return false;
        case EntryKind::Call:
            // A watch query has no function conditions.
            return query != Query::Watch && entry.function(entry.argument) == entry.ValueByte();
        // These kinds are put only into the action list, so as conditions they never hold.
        case EntryKind::ToggleByte:
        case EntryKind::SetNode:
            break;
    }
    return false;
}

// Conditions are alternatives: one that holds is enough, and the rest are not evaluated. An empty
// list would give false, so the callers handle that case with their default flags first.
bool ObjectNode::AnyHolds(const std::vector<Entry>& conditions, Query query) {
    for (const Entry& entry : conditions) {
        if (Holds(entry, query)) {
            return true;
        }
    }
    return false;
}

bool ObjectNode::IsChecked() {
    if (separator_) {
        return false;
    }
    if (!checkConditions_.empty()) {
        return AnyHolds(checkConditions_, Query::Check);
    }
    // The default counts only for an item that can show a check at all; with conditions present it
    // is ignored, unless a condition reads it.
    return defaultChecked_ != 0 && (checkable_ || radio_);
}

bool ObjectNode::IsEnabled() {
    if (separator_) {
        return false;
    }
    if (!enableConditions_.empty()) {
        return AnyHolds(enableConditions_, Query::Enable);
    }
    return defaultEnabled_ != 0;
}

bool ObjectNode::IsWatchHit() {
    if (!watchConditions_.empty()) {
        return AnyHolds(watchConditions_, Query::Watch);
    }
    return defaultWatch_ != 0;
}

// The caller works out hasTarget, because each entry kind keeps its target in a different field.
bool ObjectNode::AddEntry(std::vector<Entry>& list, bool hasTarget, const Entry& entry) {
    if (!Accepts(hasTarget)) {
        return false;
    }
    list.push_back(entry);
    return true;
}

bool ObjectNode::AddCheck(bool hasTarget, const Entry& entry) {
    if (!AddEntry(checkConditions_, hasTarget, entry)) {
        return false;
    }
    // Reached only after the condition was stored, so a refused one does not turn a plain item
    // into a check item.
    checkable_ = true;
    return true;
}

bool ObjectNode::AddCheckNode(ObjectNode* other, uint8_t value) {
    // A node entry naming this node would make IsChecked call itself without end, so the default
    // flag is tested directly. The enable and watch versions do the same with their own flags.
    if (other == this) {
        return AddCheckByte(&defaultChecked_, value);
    }
    return AddCheck(other != nullptr,
                    Entry{.kind = EntryKind::Node, .node = other, .value = value});
}

bool ObjectNode::AddCheckCall(NodeFunction function, void* argument, uint8_t value) {
    return AddCheck(
        function != nullptr,
        Entry{.kind = EntryKind::Call, .function = function, .argument = argument, .value = value});
}

bool ObjectNode::AddCheckByte(uint8_t* target, uint8_t value) {
    return AddCheck(target != nullptr,
                    Entry{.kind = EntryKind::Byte, .byteTarget = target, .value = value});
}

bool ObjectNode::AddCheckU32(uint32_t* target, uint32_t value) {
    return AddCheck(target != nullptr,
                    Entry{.kind = EntryKind::U32, .u32Target = target, .value = value});
}

bool ObjectNode::AddEnableNode(ObjectNode* other, uint8_t value) {
    if (other == this) {
        return AddEnableByte(&defaultEnabled_, value);
    }
    return AddEntry(enableConditions_, other != nullptr,
                    Entry{.kind = EntryKind::Node, .node = other, .value = value});
}

bool ObjectNode::AddEnableCall(NodeFunction function, void* argument, uint8_t value) {
    return AddEntry(
        enableConditions_, function != nullptr,
        Entry{.kind = EntryKind::Call, .function = function, .argument = argument, .value = value});
}

bool ObjectNode::AddEnableByte(uint8_t* target, uint8_t value) {
    return AddEntry(enableConditions_, target != nullptr,
                    Entry{.kind = EntryKind::Byte, .byteTarget = target, .value = value});
}

bool ObjectNode::AddEnableU32(uint32_t* target, uint32_t value) {
    return AddEntry(enableConditions_, target != nullptr,
                    Entry{.kind = EntryKind::U32, .u32Target = target, .value = value});
}

bool ObjectNode::AddWatchNode(ObjectNode* other, uint8_t value) {
    if (other == this) {
        return AddWatchByte(&defaultWatch_, value);
    }
    return AddEntry(watchConditions_, other != nullptr,
                    Entry{.kind = EntryKind::Node, .node = other, .value = value});
}

bool ObjectNode::AddWatchByte(uint8_t* target, uint8_t value) {
    return AddEntry(watchConditions_, target != nullptr,
                    Entry{.kind = EntryKind::Byte, .byteTarget = target, .value = value});
}

bool ObjectNode::AddWatchU32(uint32_t* target, uint32_t value) {
    return AddEntry(watchConditions_, target != nullptr,
                    Entry{.kind = EntryKind::U32, .u32Target = target, .value = value});
}

// --- Actions ---

bool ObjectNode::AddActivateNode(ObjectNode* other) {
    // Refusing this node keeps Activate from running itself again out of its own action list.
    return other != this &&
           AddEntry(actions_, other != nullptr, Entry{.kind = EntryKind::Node, .node = other});
}

bool ObjectNode::AddCallAction(NodeFunction function, void* argument) {
    return AddEntry(
        actions_, function != nullptr,
        Entry{.kind = EntryKind::Call, .function = function, .argument = argument, .value = 1});
}

bool ObjectNode::AddSetNodeAction(ObjectNode* other, uint8_t value) {
    return other != this &&
           AddEntry(actions_, other != nullptr,
                    Entry{.kind = EntryKind::SetNode, .node = other, .value = value});
}

bool ObjectNode::AddToggleAction(uint8_t* target) {
    return AddEntry(actions_, target != nullptr,
                    Entry{.kind = EntryKind::ToggleByte, .byteTarget = target});
}

bool ObjectNode::AddSetByteAction(uint8_t* target, uint8_t value) {
    return AddEntry(actions_, target != nullptr,
                    Entry{.kind = EntryKind::Byte, .byteTarget = target, .value = value});
}

bool ObjectNode::AddSetBytesAction(uint8_t* target, uint8_t value, int count) {
    // Both refusals come before the first push, so a failed call adds no entries at all.
    if (!Accepts(target != nullptr) || count < 1) {
        return false;
    }
    // Each byte becomes an entry of its own: a count of 3 adds entries for target[0], target[1]
    // and target[2], and a change in one of them is enough for Activate to report a change.
    for (int i = 0; i < count; ++i) {
        actions_.push_back(
            Entry{.kind = EntryKind::Byte, .byteTarget = target + i, .value = value});
    }
    return true;
}

bool ObjectNode::AddSetU32Action(uint32_t* target, uint32_t value) {
    return AddEntry(actions_, target != nullptr,
                    Entry{.kind = EntryKind::U32, .u32Target = target, .value = value});
}

// A null callback removes the present one, and notifications then pass on to the parent.
void ObjectNode::SetCallback(void* context, NodeCallback callback) {
    callbackContext_ = context;
    callback_ = callback;
}

namespace {

// Brings the checked state to 0 or 1 so that it can be compared with an entry's value byte.
uint8_t CheckedByte(ObjectNode* node) {
    return node->IsChecked() ? 1 : 0;
}

}  // namespace

// Runs one action; answers the change flag after it.
bool ObjectNode::RunAction(const Entry& entry, bool changed) {
    switch (entry.kind) {
        case EntryKind::U32:
            // Comparing first means that storing a value already there does not count as a change.
            if (*entry.u32Target != entry.value) {
                *entry.u32Target = entry.value;
                changed = true;
            }
            return changed;
        case EntryKind::Byte:
            if (*entry.byteTarget != entry.ValueByte()) {
                *entry.byteTarget = entry.ValueByte();
                changed = true;
            }
            return changed;
        case EntryKind::Node:
            // Activate stands before the ||, so the other node is activated even when an earlier
            // action has already reported a change.
            return entry.node->Activate() || changed;
        case EntryKind::ToggleByte:
            *entry.byteTarget ^= 1;
            return true;
        case EntryKind::SetNode: {
            // A node already in the wanted state is left alone, since activating it could toggle
            // it away. The state is read again below because Activate may refuse, for example on a
            // disabled node.
            if (CheckedByte(entry.node) != entry.ValueByte()) {
                entry.node->Activate();
            }
            // This entry's outcome replaces what the earlier entries reported.
            return CheckedByte(entry.node) == entry.ValueByte();
        }
        case EntryKind::Call:
            // The function stands first here as well, so it is called whatever the earlier actions
            // reported.
            return entry.function(entry.argument) == entry.ValueByte() || changed;
    }
    return changed;
}

bool ObjectNode::Activate() {
    if (separator_ || !IsEnabled() || !IsWatchHit() || !children_.empty()) {
        return false;
    }
    bool changed = false;
    // Actions run in the order they were added, and later ones see what earlier ones stored. If
    // the first stores 1 over 1 and the second stores 2 over 0, the answer is true because of the
    // second. The callback is not called from here; that is left to Notify.
    for (size_t i = 0; i < actions_.size(); ++i) {
        changed = RunAction(actions_[i], changed);
    }
    return changed;
}

bool ObjectNode::Notify(ObjectNode* source) {
    // Filled in only at the node where the call starts; the parents receive a real source, so a
    // callback at the root still learns which item below it was meant.
    if (source == nullptr) {
        source = this;
    }
    // The nearest callback ends the climb, so callbacks further up do not hear of this
    // notification.
    if (callback_ != nullptr) {
        callback_(callbackContext_, source);
        return true;
    }
    if (parent_ != nullptr) {
        return parent_->Notify(source);
    }
    return false;
}

}  // namespace common
