// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/object_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

// Builds small ObjectNode menu trees over local variables, then checks the state queries,
// activation and ownership. Conditions and actions hold pointers to those variables, so a test
// changes a byte or word directly and asks the node again, without any update call. A typical test
// adds conditions or actions first, calls Activate, and compares both its answer and the variable
// behind it. CountedNode, CallLog and Received record what cannot be read from a node:
// destructions, calls made and notification sources. Children are created on the heap and belong
// to the parent that holds them, so tests free by hand only what they have removed.
std::string Narrow(const WideString& text) {
    return text.CStr();
}

// Counts the destructions of its instances.
class CountedNode : public ObjectNode {
public:
    // The counter is borrowed and written from the destructor, so it has to be declared before,
    // and outlive, the tree that holds the node.
    explicit CountedNode(int* destroyed) : destroyed_(destroyed) {}
    ~CountedNode() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// The argument itself supplies the answer and is read at call time, so a test picks the result by
// choosing which byte it passes.
uint8_t AnswerArgument(void* argument) {
    return *static_cast<uint8_t*>(argument);
}

struct CallLog {
    int calls = 0;
    uint8_t answer = 0;
};

// The argument must be a CallLog. Its count shows that the call was made, while its answer decides
// what the call reports back to the node.
uint8_t CountCall(void* argument) {
    auto* log = static_cast<CallLog*>(argument);
    ++log->calls;
    return log->answer;
}

// With no conditions added, a node falls back on its default flags: enabled and watch hit start
// true, checked starts false. A text id of -1 stands for no id. ParentField gives the address of
// the parent pointer, hence the extra dereference in the last check.
TEST(ObjectNodeTest, FreshNodeDefaults) {
    ObjectNode node;
    EXPECT_TRUE(node.IsEnabled());
    EXPECT_TRUE(node.IsWatchHit());
    EXPECT_FALSE(node.IsChecked());
    EXPECT_FALSE(node.IsCheckable());
    EXPECT_FALSE(node.IsRadio());
    EXPECT_FALSE(node.IsSeparator());
    EXPECT_EQ(node.TextId(), -1);
    EXPECT_EQ(node.Parent(), nullptr);
    EXPECT_EQ(node.ChildCount(), 0);
    EXPECT_TRUE(node.Caption().IsEmpty());
    EXPECT_EQ(node.Value().Type(), ValueType::None);
    EXPECT_EQ(*node.ParentField(), nullptr);
}

// The default checked flag alone shows nothing while the node has no check condition. Once one
// exists the condition decides: flag 0 against the wanted 1 gives unchecked although the default
// is true.
TEST(ObjectNodeTest, DefaultCheckedNeedsCheckableAndYieldsToConditions) {
    ObjectNode node;
    node.SetDefaultChecked(true);
    EXPECT_FALSE(node.IsChecked());

    uint8_t flag = 0;
    ASSERT_TRUE(node.AddCheckByte(&flag, 1));
    EXPECT_TRUE(node.IsCheckable());
    EXPECT_FALSE(node.IsChecked());
    flag = 1;
    EXPECT_TRUE(node.IsChecked());
}

// The option is a check box: each activation flips bit 0, so the flag goes 0, 1, 0, and both
// activations report a change.
TEST(ObjectNodeTest, ByteOptionTogglesBitZero) {
    ObjectNode menu;
    uint8_t flag = 0;
    ObjectNode* item = menu.AddByteOption(NarrowString("Sound"), &flag, 1, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Narrow(item->Caption()), "Sound");
    EXPECT_TRUE(item->IsCheckable());
    EXPECT_FALSE(item->IsRadio());
    EXPECT_FALSE(item->IsChecked());

    EXPECT_TRUE(item->Activate());
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_TRUE(item->Activate());
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(item->IsChecked());
}

TEST(ObjectNodeTest, ByteOptionTogglesBitZeroWhateverTheValue) {
    ObjectNode menu;
    // Activation flips bit 0 and does not store the option's value: 2 becomes 3, which happens to
    // equal the wanted 3, so the item turns checked.
    uint8_t flag = 2;
    ObjectNode* item = menu.AddByteOption(NarrowString("Odd"), &flag, 3, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->IsChecked());
    item->Activate();
    EXPECT_EQ(flag, 3);
    EXPECT_TRUE(item->IsChecked());

    // With an even value the toggle never reaches it.
    uint8_t other = 0;
    ObjectNode* never = menu.AddByteOption(NarrowString("Never"), &other, 2, nullptr, 0);
    never->Activate();
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(never->IsChecked());

    // A null target creates no item at all, so the child count stays at the two options added
    // above.
    EXPECT_EQ(menu.AddByteOption(NarrowString("None"), nullptr, 1, nullptr, 0), nullptr);
    EXPECT_EQ(menu.ChildCount(), 2);
}

// Unlike the byte option, this one stores its value: selector 2 becomes 3. Activating it again
// finds 3 already there, leaves it alone and answers false, so a radio choice cannot be switched
// off by activating it twice.
TEST(ObjectNodeTest, U32OptionIsARadioChoice) {
    ObjectNode menu;
    uint32_t selector = 2;
    ObjectNode* item = menu.AddU32Option(NarrowString("Three"), &selector, 3, nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsRadio());
    EXPECT_TRUE(item->IsCheckable());
    EXPECT_FALSE(item->IsChecked());

    EXPECT_TRUE(item->Activate());
    EXPECT_EQ(selector, 3u);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_FALSE(item->Activate());
    EXPECT_EQ(selector, 3u);
}

// The last two arguments name a variable and the value it must hold for the item to be enabled.
// Both items share one variable here, so setting it to 1 releases both, and until then activation
// answers false and leaves the targets untouched.
TEST(ObjectNodeTest, OptionEnableVariableGatesActivation) {
    ObjectNode menu;
    uint8_t running = 0;
    uint32_t selector = 0;
    uint8_t flag = 0;
    ObjectNode* radio = menu.AddU32Option(NarrowString("One"), &selector, 1, &running, 1);
    ObjectNode* check = menu.AddByteOption(NarrowString("Flag"), &flag, 1, &running, 1);

    EXPECT_FALSE(radio->IsEnabled());
    EXPECT_FALSE(radio->Activate());
    EXPECT_FALSE(check->Activate());
    EXPECT_EQ(selector, 0u);
    EXPECT_EQ(flag, 0);

    running = 1;
    EXPECT_TRUE(radio->Activate());
    EXPECT_TRUE(check->Activate());
    EXPECT_EQ(selector, 1u);
    EXPECT_EQ(flag, 1);
}

// A node condition that points at its own node compares against the default flag instead of asking
// the full query, which would call itself without end. Enabled defaults to 1, so wanting 0 fails
// at first and holds once the default is set to false.
TEST(ObjectNodeTest, ConditionsOnTheNodeItselfReadItsDefaultFlags) {
    ObjectNode node;
    ASSERT_TRUE(node.AddEnableNode(&node, 0));
    EXPECT_FALSE(node.IsEnabled());
    node.SetDefaultEnabled(false);
    EXPECT_TRUE(node.IsEnabled());

    ObjectNode check;
    // The default checked flag is 0 against a wanted 1, so the node is checkable but unchecked
    // until the default is set.
    ASSERT_TRUE(check.AddCheckNode(&check, 1));
    EXPECT_TRUE(check.IsCheckable());
    EXPECT_FALSE(check.IsChecked());
    check.SetDefaultChecked(true);
    EXPECT_TRUE(check.IsChecked());

    ObjectNode watch;
    ASSERT_TRUE(watch.AddWatchNode(&watch, 0));
    EXPECT_FALSE(watch.IsWatchHit());
    watch.SetDefaultWatch(false);
    EXPECT_TRUE(watch.IsWatchHit());
}

// Each condition kind under each query: the first entry that holds decides.
TEST(ObjectNodeTest, ConditionKindsUnderEachQuery) {
    uint32_t word = 5;
    uint8_t byte = 0x34;
    uint8_t answer = 9;
    ObjectNode other;
    // This node gets no enable condition, so its default flag alone makes it answer disabled.
    other.SetDefaultEnabled(false);
    uint8_t otherFlag = 1;
    other.AddCheckByte(&otherFlag, 1);  // checked
    other.AddWatchByte(&otherFlag, 0);  // not hit

    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the variables are
        // handed in as arguments. Each lambda joins its adders with &&, so one refused adder makes
        // the whole case fail before any query is checked.
        bool (*add)(ObjectNode&, uint32_t*, uint8_t*, uint8_t*, ObjectNode*);
        bool checked;
        bool enabled;
        bool watched;
    };
    const Case cases[] = {
        {"u32 equal",
         [](ObjectNode& n, uint32_t* w, uint8_t*, uint8_t*, ObjectNode*) {
             return n.AddCheckU32(w, 5) && n.AddEnableU32(w, 5) && n.AddWatchU32(w, 5);
         },
         true, true, true},
        {"u32 different",
         [](ObjectNode& n, uint32_t* w, uint8_t*, uint8_t*, ObjectNode*) {
             // 0x105 has the same low byte as the stored 5, so this case fails if the 32-bit
             // compare looks at one byte only.
             return n.AddCheckU32(w, 0x105) && n.AddEnableU32(w, 0x105) && n.AddWatchU32(w, 0x105);
         },
         false, false, false},
        {"byte compares the low byte only",
         [](ObjectNode& n, uint32_t*, uint8_t* b, uint8_t*, ObjectNode*) {
             return n.AddCheckByte(b, 0x34) && n.AddEnableByte(b, 0x34) && n.AddWatchByte(b, 0x34);
         },
         true, true, true},
        {"node asks the other node's same query",
         [](ObjectNode& n, uint32_t*, uint8_t*, uint8_t*, ObjectNode* o) {
             return n.AddCheckNode(o, 0) && n.AddEnableNode(o, 1) && n.AddWatchNode(o, 1);
         },
         true, false, false},
        {"call compares the answer",
         [](ObjectNode& n, uint32_t*, uint8_t*, uint8_t* a, ObjectNode*) {
             // No watch condition is added here, so the watch query keeps its default of true. The
             // next case relies on the same default while its other two queries turn false.
             return n.AddCheckCall(&AnswerArgument, a, 9) && n.AddEnableCall(&AnswerArgument, a, 9);
         },
         true, true, true},
        {"call with another answer",
         [](ObjectNode& n, uint32_t*, uint8_t*, uint8_t* a, ObjectNode*) {
             return n.AddCheckCall(&AnswerArgument, a, 8) && n.AddEnableCall(&AnswerArgument, a, 8);
         },
         false, false, true},
        {"any entry that holds",
         [](ObjectNode& n, uint32_t* w, uint8_t* b, uint8_t*, ObjectNode*) {
             // In each query the first entry fails, 5 against 1, and the second holds, so entries
             // combine as alternatives and a failed one does not end the search.
             return n.AddCheckU32(w, 1) && n.AddCheckByte(b, 0x34) && n.AddEnableU32(w, 1) &&
                    n.AddEnableByte(b, 0x34) && n.AddWatchU32(w, 1) && n.AddWatchByte(b, 0x34);
         },
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectNode node;
        ASSERT_TRUE(c.add(node, &word, &byte, &answer, &other));
        EXPECT_EQ(node.IsChecked(), c.checked);
        EXPECT_EQ(node.IsEnabled(), c.enabled);
        EXPECT_EQ(node.IsWatchHit(), c.watched);
    }
}

// The watch condition blocks activation in the same way as a failed enable condition: the action
// does not run and the target stays 0 until the watched byte equals 1.
TEST(ObjectNodeTest, WatchConditionGatesActivation) {
    ObjectNode node;
    uint8_t watch = 0;
    uint8_t target = 0;
    node.AddWatchByte(&watch, 1);
    node.AddSetByteAction(&target, 5);
    EXPECT_FALSE(node.Activate());
    EXPECT_EQ(target, 0);
    watch = 1;
    EXPECT_TRUE(node.Activate());
    EXPECT_EQ(target, 5);
}

// A separator turns down children, conditions and actions alike: adders that return a node give
// null, the others false. Since the check adders are refused too, it stays uncheckable and a
// default checked flag has no visible effect.
TEST(ObjectNodeTest, SeparatorRefusesItemsConditionsAndActions) {
    ObjectNode menu;
    ObjectNode* separator = menu.AddSeparator();
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->IsSeparator());
    EXPECT_TRUE(separator->Caption().IsEmpty());
    EXPECT_EQ(menu.ChildCount(), 1);

    uint8_t byte = 0;
    uint32_t word = 0;
    ObjectNode other;
    EXPECT_EQ(separator->AddItem(NarrowString("x")), nullptr);
    EXPECT_EQ(separator->AddSeparator(), nullptr);
    EXPECT_EQ(separator->AddByteOption(NarrowString("x"), &byte, 1, nullptr, 0), nullptr);
    EXPECT_FALSE(separator->AddCheckByte(&byte, 0));
    EXPECT_FALSE(separator->AddCheckNode(separator, 0));
    EXPECT_FALSE(separator->AddEnableU32(&word, 0));
    EXPECT_FALSE(separator->AddWatchNode(&other, 0));
    EXPECT_FALSE(separator->AddEnableCall(&AnswerArgument, &byte, 0));
    EXPECT_FALSE(separator->AddToggleAction(&byte));
    EXPECT_FALSE(separator->AddSetU32Action(&word, 1));
    EXPECT_FALSE(separator->AddActivateNode(&other));
    EXPECT_EQ(separator->ChildCount(), 0);
    EXPECT_FALSE(separator->IsCheckable());

    separator->SetDefaultChecked(true);
    EXPECT_FALSE(separator->IsChecked());
    // No enable condition was accepted, so this answer comes from the separator itself, in
    // contrast to a fresh plain node, which is enabled.
    EXPECT_FALSE(separator->IsEnabled());
    EXPECT_TRUE(separator->IsWatchHit());
    EXPECT_FALSE(separator->Activate());
}

// A node may not activate or set itself, as running that action would lead back into the same
// node. Conditions on the node itself are allowed, because they read its default flags.
TEST(ObjectNodeTest, AddersRefuseNullTargetsAndThisNode) {
    ObjectNode node;
    EXPECT_FALSE(node.AddCheckByte(nullptr, 0));
    EXPECT_FALSE(node.AddCheckU32(nullptr, 0));
    EXPECT_FALSE(node.AddCheckNode(nullptr, 0));
    EXPECT_FALSE(node.AddCheckCall(nullptr, nullptr, 0));
    EXPECT_FALSE(node.AddEnableNode(nullptr, 0));
    EXPECT_FALSE(node.AddWatchU32(nullptr, 0));
    EXPECT_FALSE(node.AddCallAction(nullptr, nullptr));
    EXPECT_FALSE(node.AddSetByteAction(nullptr, 1));
    EXPECT_FALSE(node.AddSetBytesAction(nullptr, 1, 2));
    EXPECT_FALSE(node.AddActivateNode(nullptr));
    EXPECT_FALSE(node.AddActivateNode(&node));
    EXPECT_FALSE(node.AddSetNodeAction(&node, 1));
    // A refused check adder leaves the node uncheckable.
    EXPECT_FALSE(node.IsCheckable());
}

TEST(ObjectNodeTest, SetBytesActionWritesEveryByte) {
    ObjectNode node;
    uint8_t bytes[4] = {0, 0, 0, 0};
    // A count of 0 is refused when the action is added, so no entry without effect is stored.
    EXPECT_FALSE(node.AddSetBytesAction(bytes, 7, 0));
    ASSERT_TRUE(node.AddSetBytesAction(bytes, 7, 3));
    EXPECT_TRUE(node.Activate());
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 7);
    EXPECT_EQ(bytes[2], 7);
    // The fourth byte lies just past the count of 3 and shows that the write stops in time.
    EXPECT_EQ(bytes[3], 0);
    // The three bytes already hold 7, so the second run reports no change.
    EXPECT_FALSE(node.Activate());
}

// Having a child is enough to stop the node's own actions, even one that was added before the
// child.
TEST(ObjectNodeTest, NodeWithChildrenRunsNoAction) {
    ObjectNode menu;
    uint8_t flag = 0;
    menu.AddToggleAction(&flag);
    menu.AddItem(NarrowString("child"));
    EXPECT_FALSE(menu.Activate());
    EXPECT_EQ(flag, 0);
}

// The change flag of Activate over each action kind, run in insertion order.
TEST(ObjectNodeTest, ActionChangeFlags) {
    // Each case gets a new fixture, since the actions write into it and a word left at 9 would
    // alter the change flag of a later case.
    struct Fixture {
        uint32_t word = 4;
        uint8_t byte = 4;
        CallLog log;
        ObjectNode other;  // a check box over otherFlag
        uint8_t otherFlag = 0;
    };
    struct Case {
        const char* name;
        void (*add)(ObjectNode&, Fixture&);
        bool changed;
    };
    const Case cases[] = {
        {"u32 already equal", [](ObjectNode& n, Fixture& f) { n.AddSetU32Action(&f.word, 4); },
         false},
        {"u32 different", [](ObjectNode& n, Fixture& f) { n.AddSetU32Action(&f.word, 5); }, true},
        {"byte takes the low byte",
         [](ObjectNode& n, Fixture& f) { n.AddSetByteAction(&f.byte, 4); }, false},
        {"toggle always changes", [](ObjectNode& n, Fixture& f) { n.AddToggleAction(&f.byte); },
         true},
        {"call answering 1",
         [](ObjectNode& n, Fixture& f) {
             f.log.answer = 1;
             n.AddCallAction(&CountCall, &f.log);
         },
         true},
        {"call answering 0", [](ObjectNode& n, Fixture& f) { n.AddCallAction(&CountCall, &f.log); },
         false},
        {"activate node that changes",
         [](ObjectNode& n, Fixture& f) { n.AddActivateNode(&f.other); }, true},
        {"earlier change survives later no-change entries",
         [](ObjectNode& n, Fixture& f) {
             // The word goes from 4 to 9 and sets the flag; the second write finds 9 and the call
             // answers 0, yet neither clears it. Change flags of these kinds accumulate.
             n.AddSetU32Action(&f.word, 9);
             n.AddSetU32Action(&f.word, 9);
             n.AddCallAction(&CountCall, &f.log);
         },
         true},
        {"set node reaching its value",
         [](ObjectNode& n, Fixture& f) { n.AddSetNodeAction(&f.other, 1); }, true},
        {"set node replaces the earlier change",
         [](ObjectNode& n, Fixture& f) {
             // The other node's checked state is 0 or 1 and can never equal 2. The set node entry
             // therefore answers false, and its answer overwrites the change already made by the
             // word going from 4 to 9.
             n.AddSetU32Action(&f.word, 9);
             n.AddSetNodeAction(&f.other, 2);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The check condition and the toggle share one flag, so activating this node really moves
        // its checked state between 0 and 1.
        f.other.AddCheckByte(&f.otherFlag, 1);
        f.other.AddToggleAction(&f.otherFlag);
        ObjectNode node;
        c.add(node, f);
        EXPECT_EQ(node.Activate(), c.changed);
    }
}

// The entry compares the other node's checked state with the wanted value and activates that node
// only on a difference. Its result tells whether the wanted state holds afterwards, not whether
// something changed.
TEST(ObjectNodeTest, SetNodeActionActivatesOnlyWhenTheStateDiffers) {
    ObjectNode other;
    uint8_t flag = 0;
    other.AddCheckByte(&flag, 1);
    other.AddToggleAction(&flag);
    ObjectNode node;
    node.AddSetNodeAction(&other, 1);

    EXPECT_TRUE(node.Activate());
    EXPECT_EQ(flag, 1);
    // Already checked: no activation, and the entry still reports the wanted state.
    EXPECT_TRUE(node.Activate());
    EXPECT_EQ(flag, 1);

    ObjectNode clear;
    // The other node is checked at this point, so wanting 0 activates it once and its toggle
    // brings the flag back to 0.
    clear.AddSetNodeAction(&other, 0);
    EXPECT_TRUE(clear.Activate());
    EXPECT_EQ(flag, 0);
}

// The word ends at 2 because the later write runs last, and the log reaches 2 because the same
// callback may be added more than once.
TEST(ObjectNodeTest, EveryActionRunsInOrder) {
    ObjectNode node;
    uint32_t word = 0;
    CallLog log;
    node.AddSetU32Action(&word, 1);
    node.AddCallAction(&CountCall, &log);
    node.AddSetU32Action(&word, 2);
    node.AddCallAction(&CountCall, &log);
    node.Activate();
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(log.calls, 2);
}

struct Received {
    void* context = nullptr;
    std::vector<ObjectNode*> sources;
};

// The context is the Received given to SetCallback, passed back unchanged; it has to live as long
// as notifications can arrive.
void Record(void* context, ObjectNode* source) {
    static_cast<Received*>(context)->sources.push_back(source);
}

// Notify climbs from the node towards the root and stops at the first callback it finds, answering
// false when there is none. A null source is replaced by the node that was notified, while any
// other source is passed on as given.
TEST(ObjectNodeTest, NotifyReachesTheNearestCallback) {
    ObjectNode root;
    ObjectNode* middle = root.AddItem(NarrowString("middle"));
    ObjectNode* leaf = middle->AddItem(NarrowString("leaf"));

    EXPECT_FALSE(leaf->Notify(nullptr));

    Received atRoot;
    root.SetCallback(&atRoot, &Record);
    EXPECT_TRUE(leaf->Notify(nullptr));
    ASSERT_EQ(atRoot.sources.size(), 1u);
    EXPECT_EQ(atRoot.sources[0], leaf);

    Received atMiddle;
    middle->SetCallback(&atMiddle, &Record);
    EXPECT_TRUE(leaf->Notify(&root));
    ASSERT_EQ(atMiddle.sources.size(), 1u);
    EXPECT_EQ(atMiddle.sources[0], &root);
    // The root's count stays at 1 because the middle node's callback took the second notification.
    EXPECT_EQ(atRoot.sources.size(), 1u);
}

// Children are indexed in the order of adding. An index equal to the child count throws rather
// than answering null.
TEST(ObjectNodeTest, ChildrenKeepTheirOrder) {
    ObjectNode menu;
    ObjectNode* a = menu.AddItem(NarrowString("A"));
    ObjectNode* b = menu.AddItem(WideString("B"));
    ASSERT_EQ(menu.ChildCount(), 2);
    EXPECT_EQ(menu.Child(0), a);
    EXPECT_EQ(menu.Child(1), b);
    EXPECT_EQ(a->Parent(), &menu);
    EXPECT_EQ(Narrow(b->Caption()), "B");
    EXPECT_THROW(menu.Child(2), std::out_of_range);
}

TEST(ObjectNodeTest, AddChildAttachesOnce) {
    ObjectNode menu;
    EXPECT_FALSE(menu.AddChild(nullptr));
    EXPECT_EQ(menu.AddNode(nullptr), nullptr);

    // NewNode only creates the node: it has no parent and is not counted until AddNode or AddChild
    // attaches it, and from then on the menu deletes it.
    ObjectNode* node = menu.NewNode(NarrowString("detached"));
    EXPECT_EQ(node->Parent(), nullptr);
    EXPECT_EQ(menu.ChildCount(), 0);
    EXPECT_EQ(menu.AddNode(node), node);
    EXPECT_EQ(node->Parent(), &menu);
    EXPECT_EQ(*node->ParentField(), &menu);
    // The node already has this menu as its parent, so the call answers true without a second
    // entry, which would otherwise be deleted twice.
    EXPECT_TRUE(menu.AddChild(node));
    EXPECT_EQ(menu.ChildCount(), 1);
}

// Removal hands the node back to the caller, who then owns it. It is still not in the child list
// after the repeated AddChild, so the test has to delete it itself.
TEST(ObjectNodeTest, RemoveChildKeepsTheParentPointer) {
    ObjectNode menu;
    ObjectNode* a = menu.AddItem(NarrowString("A"));
    ObjectNode* b = menu.AddItem(NarrowString("B"));

    ObjectNode* removed = menu.RemoveChild(0);
    EXPECT_EQ(removed, a);
    ASSERT_EQ(menu.ChildCount(), 1);
    EXPECT_EQ(menu.Child(0), b);
    EXPECT_EQ(a->Parent(), &menu);

    // Because the pointer stays, adding it back to the same node answers true and adds nothing.
    EXPECT_TRUE(menu.AddChild(a));
    EXPECT_EQ(menu.ChildCount(), 1);
    delete a;
}

TEST(ObjectNodeTest, DeletingNodesDeletesTheirSubtrees) {
    int destroyed = 0;
    {
        ObjectNode root;
        auto* sub = new CountedNode(&destroyed);
        root.AddChild(sub);
        sub->AddChild(new CountedNode(&destroyed));
        root.AddChild(new CountedNode(&destroyed));

        // Child 0 is sub, so only its one child dies here and sub stays usable. Leaving the block
        // then destroys sub, its new child and the root's second child: 1 + 3 = 4.
        root.Child(0)->DeleteChildren();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(sub->ChildCount(), 0);
        sub->AddChild(new CountedNode(&destroyed));
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(ObjectNodeTest, TextsAreStoredWide) {
    ObjectNode node;
    node.SetCaption(NarrowString("Caption \xE9"));
    // Eight characters of plain text and the byte E9 make 9 in all, so the widened letter sits at
    // index 8. Narrowing must give the same byte back.
    EXPECT_EQ(node.Caption().Length(), 9);
    EXPECT_EQ(node.Caption().WideCharAt(8), u'\u00E9');
    node.SetSecondText(NarrowString("Ctrl+F1"));
    EXPECT_EQ(Narrow(node.SecondText()), "Ctrl+F1");
    EXPECT_EQ(Narrow(node.Caption()), "Caption \xE9");
}

TEST(ObjectNodeTest, ValueHolderBelongsToTheNode) {
    ObjectNode node;
    ASSERT_TRUE(node.Value().SetString(NarrowString("owned text")));
    NarrowString out;
    EXPECT_TRUE(node.Value().GetString(out));
    EXPECT_EQ(std::string(out.CStr()), "owned text");
}

TEST(ObjectNodeTest, TextIdsTakeTheirCaptionFromTheCurrentTable) {
    ObjectNode menu;
    ObjectNode* item = menu.AddItemById(44);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TextId(), 44);
    EXPECT_EQ(Narrow(item->Caption()), "Stretch to Window");

    uint8_t stretch = 0;
    // The enable variable is null, so there is no gate, and the wanted value of 1 beside it does
    // not keep the option from activating.
    ObjectNode* option = menu.AddByteOptionById(44, &stretch, 1, nullptr, 1);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->TextId(), 44);
    EXPECT_EQ(Narrow(option->Caption()), "Stretch to Window");
    EXPECT_TRUE(option->Activate());
    EXPECT_EQ(stretch, 1);

    uint32_t selector = 0;
    ObjectNode* radio = menu.AddU32OptionById(44, &selector, 1, nullptr, 0);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->TextId(), 44);
    EXPECT_TRUE(radio->IsRadio());
    EXPECT_EQ(menu.AddU32OptionById(44, nullptr, 1, nullptr, 0), nullptr);

    ObjectNode node;
    node.SetCaption(NarrowString("own"));
    // An id of -1 leaves the caption alone, whereas a real id replaces it with the text from the
    // table.
    node.SetTextId(-1);
    EXPECT_EQ(node.TextId(), -1);
    EXPECT_EQ(Narrow(node.Caption()), "own");
    node.SetTextId(44);
    EXPECT_EQ(Narrow(node.Caption()), "Stretch to Window");
}

}  // namespace
}  // namespace common
