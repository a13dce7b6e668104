// SPDX-License-Identifier: GPL-2.0-or-later
#include "emu/core/emu_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state_block.h"
#include "common/text_console.h"
#include "emu/core/emu_test_support.h"
#include "emu/core/pc_machine_test_support.h"

namespace emu {
namespace {

using common::NarrowString;
using common::StateBlock;
using test::Records;
using test::StateStream;

using Journal = std::vector<std::string>;

// Records what the framework asks of it; its own state is one u32 field "VAL".
class Probe : public EmuObject {
public:
    Probe(const char* probeName, Journal* log = nullptr) : journal(log) {
        name.Assign(probeName, -1);
    }
    // Writes to the journal during destruction, so a journal must outlive its probes. The tests
    // declare it before the tree for that reason.
    ~Probe() override { Note("delete"); }

    bool Init(int32_t* rate) override {
        rateSeen = *rate;
        Note("init");
        // A negative askedRate leaves the caller's value alone, while zero is a real request and
        // is written back.
        if (askedRate >= 0) {
            *rate = askedRate;
        }
        return initResult;
    }
    void Done() override { Note("done"); }
    bool BindSettings(common::SettingsNode*, bool enabledOnly) override {
        // The suffix records the flag the walk handed on: "A:bind+" for enabled children only,
        // "A:bind-" for all.
        Note(enabledOnly ? "bind+" : "bind-");
        return bindResult;
    }
    bool CheckSettings(bool enabledOnly) override {
        Note(enabledOnly ? "check+" : "check-");
        return checkResult;
    }
    bool SaveState(StateBlock& block) override {
        return block.WriteU32(&value, NarrowString("VAL"));
    }
    bool LoadState(StateBlock& block, NarrowString&) override {
        return block.ReadU32(&value, NarrowString("VAL"));
    }

    // Uses the name at the time of the call, so a probe renamed by AddChild reports under its new
    // name. Without a journal it does nothing.
    void Note(const char* what) {
        if (journal != nullptr) {
            journal->push_back(std::string(name.CStr()) + ":" + what);
        }
    }

    Journal* journal;
    // Stays at -1 until Init runs, which lets a test tell a skipped probe from one that was handed
    // a rate of zero.
    int32_t rateSeen = -1;
    int32_t askedRate = -1;
    bool initResult = true;
    bool bindResult = true;
    bool checkResult = true;
    uint32_t value = 0;
};

class Group : public CompositeObject {
public:
    explicit Group(const char* groupName) { name.Assign(groupName, -1); }
    bool AfterLoad(NarrowString&) override {
        ++afterLoads;
        return true;
    }
    // Counts the calls, so a test can tell a completed load from a failed one and notice a
    // repeated call.
    int afterLoads = 0;
};

// The parent takes ownership, so the returned pointer is valid only until the parent is destroyed
// or deletes its children. The null name and id leave the probe's own in place.
Probe* AddProbe(CompositeObject& parent, const char* name, Journal* journal = nullptr) {
    auto* probe = new Probe(name, journal);
    EXPECT_TRUE(parent.AddChild(probe, nullptr, nullptr));
    return probe;
}

// ---- Tree building --------------------------------------------------------------------------

TEST(CompositeObjectTest, AddChildTakesNameIdConsoleAndParent) {
    Group root("ROOT");
    // An invented address that is only compared. Nothing may log through it while it is set.
    auto* console = reinterpret_cast<common::TextConsole*>(0x1000);
    root.SetLogConsole(console);

    // A null child is refused before the list changes, even when a name and id are given.
    EXPECT_FALSE(root.AddChild(nullptr, "X", "Y"));
    EXPECT_TRUE(root.children.empty());

    auto* kept = new Probe("OWN");
    kept->id.Assign("own", -1);
    kept->enabled = false;
    ASSERT_TRUE(root.AddChild(kept, nullptr, nullptr));
    EXPECT_STREQ(kept->name.CStr(), "OWN");
    EXPECT_STREQ(kept->id.CStr(), "own");
    EXPECT_FALSE(kept->enabled);  // the flag is the child's own
    EXPECT_EQ(kept->parent, &root);
    EXPECT_EQ(kept->console, console);

    auto* renamed = new Probe("OLD");
    // A name and id that are not null replace the child's own, unlike the nulls in the first case.
    ASSERT_TRUE(root.AddChild(renamed, "NEW", "n"));
    EXPECT_STREQ(renamed->name.CStr(), "NEW");
    EXPECT_STREQ(renamed->id.CStr(), "n");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].get(), renamed);
}

TEST(CompositeObjectTest, ConsoleReachesDisabledChildrenToo) {
    Group root("ROOT");
    auto* inner = new Group("IN");
    root.AddChild(inner, nullptr, nullptr);
    Probe* leaf = AddProbe(*inner, "LEAF");
    // Disabled before the console is set, so the leaf can get the console only if the walk passes
    // through a disabled group.
    inner->enabled = false;
    auto* console = reinterpret_cast<common::TextConsole*>(0x2000);
    root.SetLogConsole(console);
    EXPECT_EQ(inner->console, console);
    EXPECT_EQ(leaf->console, console);
}

TEST(CompositeObjectTest, FindChildByNameIsExactAndShallow) {
    Group root("ROOT");
    auto* inner = new Group("IN");
    root.AddChild(inner, nullptr, nullptr);
    AddProbe(*inner, "DEEP");
    Probe* pit = AddProbe(root, "PIT");
    EXPECT_EQ(root.FindChildByName("PIT"), pit);
    // The comparison is case-sensitive, and the next check shows that grandchildren are not
    // searched.
    EXPECT_EQ(root.FindChildByName("pit"), nullptr);
    EXPECT_EQ(root.FindChildByName("DEEP"), nullptr);
}

TEST(CompositeObjectTest, DestructionAndDeleteChildrenGoInOrder) {
    Journal journal;
    {
        // The inner scope makes the group's destructor run before the last comparison. The group
        // is also filled again after DeleteChildren, so emptying it must leave it usable.
        Group root("ROOT");
        AddProbe(root, "A", &journal);
        AddProbe(root, "B", &journal);
        root.DeleteChildren();
        EXPECT_TRUE(root.children.empty());
        EXPECT_EQ(journal, (Journal{"A:delete", "B:delete"}));
        journal.clear();
        AddProbe(root, "C", &journal);
        AddProbe(root, "D", &journal);
    }
    EXPECT_EQ(journal, (Journal{"C:delete", "D:delete"}));
}

// ---- Life cycle -----------------------------------------------------------------------------

TEST(CompositeObjectTest, InitRaisesRateToLargestAskedAndHandsOnTheRunningRate) {
    Group root("ROOT");
    Probe* a = AddProbe(root, "A");
    Probe* b = AddProbe(root, "B");
    Probe* off = AddProbe(root, "OFF");
    Probe* c = AddProbe(root, "C");
    // The running rate starts at 0. A sees 0 and keeps it, B sees 0 and asks for 4900, and OFF is
    // passed over. C sees 4900 and writes 1000 to its copy, but the larger value stays, so the
    // caller gets 4900.
    a->askedRate = 0;
    b->askedRate = 4900;
    off->askedRate = 99999;
    off->enabled = false;
    c->askedRate = 1000;  // lowering its copy has no effect

    int32_t rate = 0;
    EXPECT_TRUE(root.Init(&rate));
    EXPECT_EQ(rate, 4900);
    EXPECT_EQ(a->rateSeen, 0);
    EXPECT_EQ(b->rateSeen, 0);
    EXPECT_EQ(off->rateSeen, -1);  // neither initialised nor consulted
    EXPECT_EQ(c->rateSeen, 4900);
}

TEST(CompositeObjectTest, InitStopsAtFirstFailure) {
    Journal journal;
    Group root("ROOT");
    AddProbe(root, "A", &journal);
    AddProbe(root, "B", &journal)->initResult = false;
    AddProbe(root, "C", &journal);
    int32_t rate = 100;
    EXPECT_FALSE(root.Init(&rate));
    // C is not reached after B fails. A was already initialised, but Init does not call its Done,
    // so no "A:done" appears.
    EXPECT_EQ(journal, (Journal{"A:init", "B:init"}));
}

TEST(CompositeObjectTest, DoneRunsBackwardsOverEnabledChildren) {
    Journal journal;
    Group root("ROOT");
    AddProbe(root, "A", &journal);
    AddProbe(root, "B", &journal)->enabled = false;
    AddProbe(root, "C", &journal);
    // Called without Init before it: the walk depends only on the enabled flags and the order of
    // the children, not on which of them were initialised.
    root.Done();
    EXPECT_EQ(journal, (Journal{"C:done", "A:done"}));
}

TEST(CompositeObjectTest, SettingsWalksAskEveryoneAndAndTheAnswers) {
    struct Case {
        bool enabledOnly;
        Journal bind;
        Journal check;
    };
    // The disabled B is asked only when enabledOnly is false, as the first row shows.
    const Case cases[] = {
        {false, {"A:bind-", "B:bind-", "C:bind-"}, {"A:check-", "B:check-", "C:check-"}},
        {true, {"A:bind+", "C:bind+"}, {"A:check+", "C:check+"}},
    };
    for (const Case& c : cases) {
        Journal journal;
        Group root("ROOT");
        Probe* a = AddProbe(root, "A", &journal);
        AddProbe(root, "B", &journal)->enabled = false;
        AddProbe(root, "C", &journal);
        // The first child is the one that answers false. A walk that stopped there would miss the
        // later entries in the journal, so the full lists prove that everyone is still asked.
        a->bindResult = false;
        a->checkResult = false;
        common::SettingsNode* node = nullptr;
        EXPECT_FALSE(root.BindSettings(node, c.enabledOnly));
        EXPECT_EQ(journal, c.bind);
        journal.clear();
        EXPECT_FALSE(root.CheckSettings(c.enabledOnly));
        EXPECT_EQ(journal, c.check);
    }
    EmuObject plain;
    EXPECT_FALSE(plain.BindSettings(nullptr, false));
    // The pointer only stands for a node that is not null. The base class answers true for it and
    // false for null.
    EXPECT_TRUE(plain.BindSettings(reinterpret_cast<common::SettingsNode*>(0x10), false));
}

// ---- Names ----------------------------------------------------------------------------------

TEST(EmuObjectTest, FullNameLeavesTheRootOut) {
    Group machine("MACHINE");
    auto* pit = new Group("PIT");
    machine.AddChild(pit, nullptr, nullptr);
    Probe* ch0 = AddProbe(*pit, "CH0");

    // Starts with old text, so the checks also show that GetFullName replaces the content and does
    // not append to it.
    NarrowString out("stale");
    machine.GetFullName(out);
    EXPECT_STREQ(out.CStr(), "MACHINE");
    pit->GetFullName(out);
    EXPECT_STREQ(out.CStr(), "PIT");
    // Names run from the object outwards. CH0 inside PIT inside MACHINE gives "CH0.PIT", while the
    // root, having no parent, gives its own name.
    ch0->GetFullName(out);
    EXPECT_STREQ(out.CStr(), "CH0.PIT");
}

TEST(EmuObjectTest, BadNameChecks) {
    Group root("ROOT");
    Probe* first = AddProbe(root, "");
    Probe* second = AddProbe(root, "");
    AddProbe(root, "X");

    // Two unnamed objects are duplicates of each other; the second one is reported.
    EXPECT_EQ(root.FindBadName(false, true), second);
    // Counting an empty name as bad finds the first unnamed object.
    EXPECT_EQ(root.FindBadName(true, true), first);
    // The first argument counts an empty name as bad and the second counts duplicates. With both
    // off, the next check finds nothing wrong with the same tree.
    EXPECT_EQ(root.FindBadName(true, false), first);
    EXPECT_EQ(root.FindBadName(false, false), nullptr);

    Group clean("ROOT");
    Probe* a = AddProbe(clean, "A");
    auto* inner = new Group("IN");
    clean.AddChild(inner, nullptr, nullptr);
    // Has the same name as a probe one level up. Names must be unique in the whole tree, not just
    // among siblings, and the later of the two in walk order is reported.
    Probe* dup = AddProbe(*inner, "A");
    EXPECT_EQ(clean.FindBadName(true, true), dup);
    a->name.Assign("B", -1);
    EXPECT_EQ(clean.FindBadName(true, true), nullptr);
    EXPECT_EQ(clean.FindUnnamed(), nullptr);
    dup->name.Clear();
    // The search goes down into groups, as the unnamed probe sits inside IN.
    EXPECT_EQ(clean.FindUnnamed(), dup);
}

TEST(EmuObjectTest, GetNameNeverNull) {
    EmuObject object;
    EXPECT_STREQ(object.GetName(), "");
    object.name.Assign("PIC", -1);
    EXPECT_STREQ(object.GetName(), "PIC");
}

// ---- Object blocks --------------------------------------------------------------------------

// ROOT { A (VAL 7), OFF (disabled), IN { B (VAL 9) } }
struct SampleTree {
    // The order of the AddChild calls matters, because the saved blocks follow it and SampleBytes
    // writes them out by hand in the same order. The pointers kept here belong to root.
    SampleTree() : root("ROOT") {
        a = AddProbe(root, "A");
        off = AddProbe(root, "OFF");
        inner = new Group("IN");
        root.AddChild(inner, nullptr, nullptr);
        b = AddProbe(*inner, "B");
        a->value = 7;
        b->value = 9;
        off->enabled = false;
    }
    Group root;
    Probe* a;
    Probe* off;
    Group* inner;
    Probe* b;
};

void ValueField(Records& r, uint32_t value) {
    r.bytes.push_back(0xF8);
    r.Name("VAL");
    r.bytes.push_back(0x03);
    // The value goes out lowest byte first, so 7 becomes 07 00 00 00.
    for (int i = 0; i < 4; ++i) {
        r.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The expected stream for SampleTree. Each child's block lies between its parent's head and close,
// and the disabled OFF leaves nothing behind, not even a name.
std::vector<uint8_t> SampleBytes() {
    Records r;
    r.ObjectHead("ROOT");
    r.ObjectHead("A");
    ValueField(r, 7);
    r.Close("A");
    r.ObjectHead("IN");
    r.ObjectHead("B");
    ValueField(r, 9);
    r.Close("B");
    r.Close("IN");
    r.Close("ROOT");
    return r.bytes;
}

TEST(ObjectBlockTest, SaveWritesEnabledChildrenOnly) {
    SampleTree tree;
    EXPECT_EQ(test::SaveObjectBytes(tree.root), SampleBytes());
}

TEST(ObjectBlockTest, PlainObjectBlockBytes) {
    EmuObject object;
    object.name.Assign("X", -1);
    // A disabled object still writes a full block when it is saved directly. Leaving disabled
    // objects out is up to the composite that holds them.
    object.enabled = false;
    const std::vector<uint8_t> expected = {
        0xF0, 0x81, 0x80, 0x01, 0x00, 'X',                                   // start
        0xF8, 0x81, 0x85, 0x04, 0x00, '_', 'V', 'E', 'R', 0x00, 0x00,        // _VER u8 0
        0xF8, 0x81, 0x84, 0x05, 0x00, '_', 'E', 'N', 'B', 'L',  0x40, 0x00,  // _ENBL false
        0xFF, 0x81, 0x80, 0x01, 0x00, 'X'};                                  // end
    EXPECT_EQ(test::SaveObjectBytes(object), expected);
}

TEST(ObjectBlockTest, LoadRestoresStateAndCallsAfterLoad) {
    SampleTree saved;
    SampleTree loaded;
    // Cleared so that the 7 and 9 checked below can only have come from the stream.
    loaded.a->value = 0;
    loaded.b->value = 0;
    StateStream stream(test::SaveObjectBytes(saved.root));
    StateBlock reader(&stream);
    NarrowString context("ctx");
    ASSERT_TRUE(loaded.root.LoadObject(reader, context));
    EXPECT_EQ(loaded.a->value, 7u);
    EXPECT_EQ(loaded.b->value, 9u);
    EXPECT_EQ(loaded.root.afterLoads, 1);
    EXPECT_EQ(loaded.inner->afterLoads, 1);
    // The load must consume the whole stream. Stopping short would leave bytes that a following
    // block would trip over.
    EXPECT_EQ(stream.Position(), stream.Size());
}

// A disabled processor would miss its start and still be run; a disabled device would be left
// out of every later save. A state may only confirm what the machine switched on.
TEST(ObjectBlockTest, AStateCannotSwitchOffAnEnabledObject) {
    common::TextConsole console;
    Group root("ROOT");
    root.SetLogConsole(&console);
    Probe* cpu = AddProbe(root, "CPU");
    Records r;
    // Built by hand because a normal save leaves disabled children out and so could not produce a
    // CPU block with the flag off.
    r.ObjectHead("ROOT").ObjectHead("CPU", false);
    ValueField(r, 5);
    r.Close("CPU").Close("ROOT");
    EXPECT_FALSE(test::LoadObjectBytes(root, r.bytes));
    EXPECT_TRUE(cpu->enabled);
    // The flag is judged before the object's own fields are read, so the stored 5 does not reach
    // the probe.
    EXPECT_EQ(cpu->value, 0u) << "nothing of the block is taken";
    const std::vector<test::ConsoleLine> expected = {
        {"[ERROR] CPU: saved state switches off this part of the machine", test::kErrorColour}};
    EXPECT_EQ(test::ConsoleLines(console), expected);
}

TEST(ObjectBlockTest, StoredEnableFlagIsTakenAtOnce) {
    Records r;
    r.ObjectHead("X", true).Close("X");
    EmuObject object;
    object.name.Assign("X", -1);
    // The opposite direction is allowed: a stored true flag switches on an object that was
    // disabled before the load.
    object.enabled = false;
    EXPECT_TRUE(test::LoadObjectBytes(object, r.bytes));
    EXPECT_TRUE(object.enabled);
}

TEST(ObjectBlockTest, LoadFailsAtFirstMismatch) {
    struct Case {
        const char* what;
        std::function<void(SampleTree&)> change;
    };
    // Each change makes the tree disagree with SampleBytes. Enabling OFF, for example, makes the
    // load expect its block after A, where the stream has IN. Disabling A leaves a block in the
    // stream that no enabled child claims.
    const Case cases[] = {
        {"child renamed", [](SampleTree& t) { t.b->name.Assign("C", -1); }},
        {"name differs only in case", [](SampleTree& t) { t.inner->name.Assign("in", -1); }},
        {"disabled child enabled", [](SampleTree& t) { t.off->enabled = true; }},
        {"enabled child disabled", [](SampleTree& t) { t.a->enabled = false; }},
        {"extra child", [](SampleTree& t) { AddProbe(*t.inner, "NEW"); }},
    };
    const std::vector<uint8_t> bytes = SampleBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleTree tree;
        c.change(tree);
        EXPECT_FALSE(test::LoadObjectBytes(tree.root, bytes));
        // A failure further down must keep the root's AfterLoad from running, so that it does not
        // work on a half-loaded tree.
        EXPECT_EQ(tree.root.afterLoads, 0);
    }
}

TEST(ObjectBlockTest, VersionOtherThanZeroIsRefused) {
    Records r;
    // The third argument sets the stored version. Name and flag are both acceptable, so the
    // version alone causes the refusal.
    r.ObjectHead("X", true, 1).Close("X");
    EmuObject object;
    object.name.Assign("X", -1);
    EXPECT_FALSE(test::LoadObjectBytes(object, r.bytes));
}

TEST(ObjectBlockTest, PartialLoadKeepsWhatWasRead) {
    // A's block reads, then B's name does not match: A keeps its loaded value.
    SampleTree saved;
    SampleTree tree;
    tree.a->value = 0;
    tree.b->name.Assign("Z", -1);
    // A failed load is not rolled back. A's block comes first and is complete, so A holds 7 when
    // the name B fails to match Z. Callers must expect a partly changed tree after a false answer.
    EXPECT_FALSE(test::LoadObjectBytes(tree.root, test::SaveObjectBytes(saved.root)));
    EXPECT_EQ(tree.a->value, 7u);
}

}  // namespace
}  // namespace emu
