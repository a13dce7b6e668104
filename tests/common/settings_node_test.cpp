// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/settings_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/memory_bytes.h"
#include "common/stream.h"
#include "support/scratch_folder.h"

namespace common {
namespace {

using Bytes = test_support::Bytes;
using Source = test_support::ByteSource;
using test_support::Contents;

// Checks how a SettingsNode tree is written to a byte stream and read back: the exact bytes, reads
// that fail part way, the change flag, the callbacks for children, the nesting limit and the rules
// for binding. Concat and Name build streams by hand, so most read tests do not depend on the
// writer. A node keeps the addresses of the variables bound to it and a read assigns through them,
// so those variables must outlive its reads. The tables of cases run in a loop with a fresh node
// for each case.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        // Parts are joined in the order given with nothing between them. A braced part such as
        // {0x01} is a list holding that one byte, not a length.
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// An 8-bit name as a string record.
Bytes Name(const std::string& text) {
    // The size has to fit in one byte, because the record's high size byte is fixed at 0 below.
    // Keep the names passed here to 255 characters or fewer.
    const uint8_t size = static_cast<uint8_t>(text.size());
    // The check byte is the flags XOR both size bytes; the high one is 0 and drops out. For "a"
    // that is 81h ^ 01h = 80h, which gives the record 81 80 01 00 61.
    Bytes b = {0x81, static_cast<uint8_t>(0x81 ^ size), size, 0x00};
    for (const char c : text) {
        b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

// Six characters with no zero after them, as the header stands in the stream. This constant and
// kStart must stay above kTreeBytes: globals of one source file are initialized in the order of
// their definitions, and kTreeBytes copies both.
const Bytes kQorini = {'Q', 'O', 'R', 'I', 'N', 'I'};
const Bytes kStart = {0x00, 0x00, 0x00, 0x00};  // version 0, skip length 0

// Reads a child entry into the SettingsNode given as context.
bool ReadIntoNode(void* context, Stream* stream, const NarrowString*, bool* changed) {
    // Handing `changed` on is what lets a difference inside the child reach the caller of the
    // outer read. No header or trailer is passed, since a child starts directly with its version
    // and skip length.
    return static_cast<SettingsNode*>(context)->ReadAll(*stream, changed);
}

// The tree of the examples: a (u8), b (bool) and a child c holding d (u16).
struct Tree {
    // b is bound before a, so a stream that has a first shows that the order comes from the names
    // and not from the binding. The nodes point at this object's own members, so a Tree must not
    // be copied or moved once it is built.
    Tree() {
        root.BindBool("b", &b);
        root.BindU8("a", &a);
        auto child = std::make_unique<SettingsNode>();
        child->AddValue("d")->Bind(&d);
        // AddChild takes the pointer by reference and leaves it null on success, so `child` must
        // not be used after this line.
        root.AddChild("c", child);
    }
    // A node bound to the same variables that reads its child through the callback.
    void BindReader(SettingsNode& reader) {
        // The reader gets no child node named "c": the child goes through ReadIntoNode, which
        // ignores the name and would read whatever child comes into childReader. This Tree has to
        // outlive the reader, which keeps pointers to its variables and to childReader.
        reader.BindBool("b", &b);
        reader.BindU8("a", &a);
        childReader.AddValue("d")->Bind(&d);
        reader.SetReadChildCallback(ReadIntoNode);
        reader.SetCallbackContext(&childReader);
    }
    SettingsNode root;
    SettingsNode childReader;
    // These starting values are the ones spelled out in kTreeBytes (FFh for true, 07h, and 34h 12h
    // for 1234h), so a change here needs the same change there.
    bool b = true;
    uint8_t a = 7;
    uint16_t d = 0x1234;
};

// A value entry is tag 01h, the name record and a typed record, which is a check byte, a type byte
// and the value with its low byte first. A child is tag 80h, its name and a whole node without
// header. Of the two closing FFh bytes the first ends c and the second ends the root. In all 50
// bytes: 10 of header and start, 9 each for a and b, 20 for c with its d and end, and 2... of
// which the last is the root's own end.
const Bytes kTreeBytes = Concat({
    kQorini,
    kStart,
    {0x01},
    Name("a"),
    {0x00, 0x11, 0x07},  // a before b: name order
    {0x01},
    Name("b"),
    {0x04, 0x40, 0xFF},
    {0x80},
    Name("c"),
    kStart,  // then the children
    {0x01},
    Name("d"),
    {0x03, 0x12, 0x34, 0x12},
    {0xFF},
    {0xFF},
});

// --- Writing ------------------------------------------------------------------------------------

TEST(SettingsWriteTest, EmptyNodeWithHeaderIsElevenBytes) {
    // Six header bytes, four start bytes and the end tag make the eleven.
    SettingsNode node;
    MemoryStream s;
    s.Create(0, -1);
    ASSERT_TRUE(node.Write(s, "QORINI", nullptr));
    EXPECT_EQ(Contents(s), (Bytes{'Q', 'O', 'R', 'I', 'N', 'I', 0, 0, 0, 0, 0xFF}));

    MemoryStream bare;
    bare.Create(0, -1);
    // An empty header adds no bytes, and the trailer follows the end tag without a closing zero: 4
    // + 1 + 3 = 8 bytes.
    ASSERT_TRUE(node.Write(bare, "", "END"));
    EXPECT_EQ(Contents(bare), (Bytes{0, 0, 0, 0, 0xFF, 'E', 'N', 'D'}));
}

// The comparison covers the whole stream, so it also fixes how a bool is stored (FFh for true) and
// that the values of a node come before its children.
TEST(SettingsWriteTest, ValuesThenChildrenInNameOrder) {
    Tree tree;
    MemoryStream s;
    s.Create(0, -1);
    ASSERT_TRUE(tree.root.Write(s, "QORINI", nullptr));
    EXPECT_EQ(Contents(s), kTreeBytes);
}

TEST(SettingsWriteTest, UnwritableEntriesAndShortWritesFail) {
    SettingsNode unbound;
    // A value that was added but never bound has no variable to take its content from, so the
    // write has to report failure instead of leaving the entry out.
    unbound.AddValue("x");
    MemoryStream s;
    s.Create(0, -1);
    EXPECT_FALSE(unbound.Write(s));

    Tree tree;
    // Header, start and the entry of a take 6 + 4 + 9 = 19 bytes. The twentieth holds the tag of
    // b, so the space runs out in the middle of an entry and not at a boundary.
    uint8_t space[20] = {};
    MemoryStream small;
    ASSERT_TRUE(small.Attach(space, sizeof space));
    EXPECT_FALSE(tree.root.Write(small, "QORINI", nullptr));
}

// --- Reading ------------------------------------------------------------------------------------

// The tree written and read back through both kinds of stream.
TEST(SettingsReadTest, RoundTripThroughMemoryAndFile) {
    Tree written;
    // 200 does not fit a signed byte, 65535 is the largest u16 and the speed below is negative and
    // needs more than 16 bits, so a wrong width or sign on the way would show.
    written.a = 200;
    written.b = false;
    written.d = 65535;
    NarrowString title("Qor PC/XT");
    written.root.BindString("title", &title);
    int32_t speed = -4770000;
    written.root.AddValue("speed")->Bind(&speed);

    // Reads into a fresh Tree, whose starting values 7, true and 1234h all differ from the stored
    // ones; a value that was not read would fail its comparison. The variables are declared before
    // the reader that points to them.
    auto readInto = [&](Stream& stream) {
        Tree back;
        NarrowString backTitle;
        int32_t backSpeed = 0;
        SettingsNode reader;
        back.BindReader(reader);
        reader.BindString("title", &backTitle);
        reader.AddValue("speed")->Bind(&backSpeed);
        EXPECT_TRUE(reader.Read(stream, "QORINI", nullptr));
        EXPECT_EQ(back.a, 200);
        EXPECT_FALSE(back.b);
        EXPECT_EQ(back.d, 65535);
        EXPECT_STREQ(backTitle.CStr(), "Qor PC/XT");
        EXPECT_EQ(backSpeed, -4770000);
    };

    MemoryStream memory;
    memory.Create(0, -1);
    ASSERT_TRUE(written.root.Write(memory, "QORINI", nullptr));
    // Writing leaves the position at the end of the data, so the stream has to be rewound before
    // it is read.
    ASSERT_TRUE(memory.Seek(0));
    readInto(memory);

    const test_support::ScratchFolder folder("qde-settings");
    const std::string path = (folder.Path() / "settings_node_test.ini").string();
    {
        // The inner scope destroys the writing stream before the same path is opened again for
        // reading.
        FileStream file;
        ASSERT_TRUE(file.Create(NarrowString(path.c_str()), true));
        ASSERT_TRUE(written.root.Write(file, "QORINI", nullptr));
    }
    FileStream file;
    ASSERT_TRUE(file.Open(NarrowString(path.c_str()), false));
    // Both streams were written from the same tree, so equal sizes show that the file gained or
    // lost no bytes.
    EXPECT_EQ(file.Size(), memory.Size());
    readInto(file);
    // The file is closed before it is removed, as some platforms refuse to delete a file that is
    // still open.
    file.Close();
    std::remove(path.c_str());
}

TEST(SettingsReadTest, StreamVariants) {
    // What a reader bound to a (u8, was 1) and b (bool, was false) ends with.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* trailer;
        bool ok;
        // The expected a and b are checked for failed reads too. A read that fails late keeps what
        // it had assigned: "no end" answers false and yet leaves a at 7.
        uint8_t a;
        bool b;
    };
    const Bytes valueA = Concat({{0x01}, Name("a"), {0x00, 0x11, 0x07}});
    const Bytes valueB = Concat({{0x01}, Name("b"), {0x04, 0x40, 0xFF}});
    // A bad header, version or skip length fails before an entry is read, so a stays 1. An unknown
    // name or a value that does not fit (012Ch = 300 into a u8) is passed over and the read goes
    // on. An unknown tag, a missing end or a differing trailer fails the read after earlier values
    // were assigned. Skipping a child still parses it, so tag 07h inside the unread c fails the
    // whole read.
    const Case cases[] = {
        {"plain", Concat({kQorini, kStart, valueA, valueB, {0xFF}}), nullptr, true, 7, true},
        {"skip length 3", Concat({kQorini, {0, 0, 3, 0, 0xEE, 0xEE, 0xEE}, valueA, valueB, {0xFF}}),
         nullptr, true, 7, true},
        {"skip beyond the end", Concat({kQorini, {0, 0, 0xFF, 0xFF}, valueA}), nullptr, false, 1,
         false},
        {"version 1", Concat({kQorini, {1, 0, 0, 0}, valueA, valueB, {0xFF}}), nullptr, false, 1,
         false},
        {"other header", Concat({{'Q', 'O', 'R', 'I', 'N', 'X'}, kStart, valueA, {0xFF}}), nullptr,
         false, 1, false},
        {"unbound name skipped",
         Concat({kQorini, kStart, {0x01}, Name("zz"), {0x00, 0x11, 0x09}, valueA, {0xFF}}), nullptr,
         true, 7, false},
        {"u16 300 into u8 ignored",
         Concat({kQorini, kStart, {0x01}, Name("a"), {0x03, 0x12, 0x2C, 0x01}, valueB, {0xFF}}),
         nullptr, true, 1, true},
        {"entries in any order",
         Concat({kQorini, kStart, {0x80}, Name("c"), kStart, {0xFF}, valueB, valueA, {0xFF}}),
         nullptr, true, 7, true},
        {"tag 02h", Concat({kQorini, kStart, valueA, {0x02}, valueB, {0xFF}}), nullptr, false, 7,
         false},
        {"no end", Concat({kQorini, kStart, valueA}), nullptr, false, 7, false},
        {"trailer matches", Concat({kQorini, kStart, valueA, {0xFF, 'E', 'N', 'D'}}), "END", true,
         7, false},
        {"trailer differs", Concat({kQorini, kStart, valueA, {0xFF, 'E', 'N', 'X'}}), "END", false,
         7, false},
        {"value without record", Concat({kQorini, kStart, {0x01}, Name("a"), {0x00, 0x00}}),
         nullptr, false, 1, false},
        {"unread child skipped",
         Concat({kQorini,
                 kStart,
                 {0x80},
                 Name("c"),
                 kStart,
                 valueB,
                 {0x80},
                 Name("g"),
                 kStart,
                 {0xFF, 0xFF},
                 valueA,
                 {0xFF}}),
         nullptr, true, 7, false},
        {"malformed child",
         Concat({kQorini, kStart, {0x80}, Name("c"), kStart, {0x07}, {0xFF}, valueA, {0xFF}}),
         nullptr, false, 1, false},
    };
    for (const Case& c : cases) {
        // 1 and false differ from the stored 7 and true, so a variable that the read did not touch
        // can be told from one it assigned.
        uint8_t a = 1;
        bool b = false;
        SettingsNode node;
        node.BindU8("a", &a);
        node.BindBool("b", &b);
        Source src(c.bytes);
        EXPECT_EQ(node.Read(src.stream, "QORINI", c.trailer), c.ok) << c.what;
        EXPECT_EQ(a, c.a) << c.what;
        // In "unread child skipped" a true b is stored inside the child c. It must stay false
        // here: the entries of a skipped child are not matched against the parent's values, even
        // when the names agree.
        EXPECT_EQ(b, c.b) << c.what;
    }
}

// A changed byte in the structure of an entry (its name record's header or its typed record's
// check or type byte) fails the read at that entry: earlier values stay assigned, later ones are
// not reached.
TEST(SettingsReadTest, OneChangedStructureByteFailsAtThatEntry) {
    const Bytes valueA = Concat({{0x01}, Name("a"), {0x00, 0x11, 0x07}});
    const Bytes valueB = Concat({{0x01}, Name("b"), {0x04, 0x40, 0xFF}});
    const Bytes valueC = Concat({{0x01}, Name("c"), {0x03, 0x12, 0x09, 0x00}});
    const Bytes good = Concat({kStart, valueA, valueB, valueC, {0xFF}});
    // The start takes 4 bytes and the entry of a takes 9, so b's entry begins at 13.
    const size_t bAt = kStart.size() + valueA.size();
    // Offsets within b's entry: tag, the name record's flags, check and size, the typed record's
    // check and type.
    for (size_t offset : {0u, 1u, 2u, 3u, 4u, 6u, 7u}) {
        Bytes bad = good;
        // Offsets 5 and 8 are left out because no check covers them. Flipping the low bit of the
        // name turns "b" into "c", still a well-formed record, and flipping the last byte only
        // stores another value.
        bad[bAt + offset] ^= 0x01;
        uint8_t a = 0;
        bool b = false;
        uint16_t c = 0;
        SettingsNode node;
        node.BindU8("a", &a);
        node.BindBool("b", &b);
        node.AddValue("c")->Bind(&c);
        Source src(bad);
        EXPECT_FALSE(node.Read(src.stream)) << "offset " << offset;
        EXPECT_EQ(a, 7) << "offset " << offset;
        EXPECT_FALSE(b) << "offset " << offset;
        EXPECT_EQ(c, 0) << "offset " << offset;
    }
}

// The flag tells whether the stored value differs from the variable's value before the read.
// Numbers compare by value across widths and signs, and strings by text across character widths. A
// bool against a number counts as a change even for 1 and true, and so do a raw word with equal
// content and an entry without a variable.
TEST(SettingsReadTest, ReadAllChangeRules) {
    struct Case {
        const char* what;
        std::function<void(SettingsNode&)> bind;  // binds "v" with its current value
        Bytes stored;                             // the typed record stored under "v"
        bool changed;
    };
    // Static variables can be used by the binding lambdas without being captured. The cases share
    // them, so each case that reads one has to set it first, which `holding` does.
    static uint8_t u8;
    static int16_t s16;
    static bool flag;
    static NarrowString text;
    static uint32_t raw;
    const auto bindU8 = [](SettingsNode& n) { n.BindU8("v", &u8); };
    const auto bindS16 = [](SettingsNode& n) { n.AddValue("v")->Bind(&s16); };
    const auto bindBool = [](SettingsNode& n) { n.BindBool("v", &flag); };
    const auto bindText = [](SettingsNode& n) { n.BindString("v", &text); };
    const auto bindRaw = [](SettingsNode& n) { n.AddValue("v")->Bind(ValueType::Raw32, &raw); };
    // Sets the variable to value, then binds "v" to it through bind.
    const auto holding = [](auto& variable, auto value, auto bind) {
        // The value is assigned when the loop calls bind, not while the table is built. Otherwise
        // the last case for u8 would leave its 1 behind for the earlier cases that expect 5.
        return [target = &variable, value, bind](SettingsNode& n) {
            *target = value;
            bind(n);
        };
    };
    // Each of these reads succeeds, including -1 stored in 64 bits for an i16; only the flag
    // differs from case to case.
    const Case cases[] = {
        {"u8 5, stored u16 5", holding(u8, 5, bindU8), {0x03, 0x12, 0x05, 0x00}, false},
        {"u8 5, stored i8 5", holding(u8, 5, bindU8), {0x02, 0x31, 0x05}, false},
        {"u8 5, stored u8 6", holding(u8, 5, bindU8), {0x00, 0x11, 0x06}, true},
        {"u8 5, stored i8 -1", holding(u8, 5, bindU8), {0x02, 0x31, 0xFF}, true},
        {"u8 1, stored bool", holding(u8, 1, bindU8), {0x04, 0x40, 0xFF}, true},
        {"i16 -1, stored i64 -1",
         holding(s16, -1, bindS16),
         {0x0B, 0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         false},
        {"i16 -1, stored i8 1", holding(s16, -1, bindS16), {0x02, 0x31, 0x01}, true},
        {"bool true, stored true", holding(flag, true, bindBool), {0x04, 0x40, 0x01}, false},
        {"bool false, stored true", holding(flag, false, bindBool), {0x04, 0x40, 0xFF}, true},
        {"bool true, stored u8 1", holding(flag, true, bindBool), {0x00, 0x11, 0x01}, true},
        {"string equal",
         holding(text, "abc", bindText),
         {0x08, 0x80, 0x81, 0x82, 0x03, 0x00, 'a', 'b', 'c'},
         false},
        {"string equal in 16 bits",
         holding(text, "ab", bindText),
         {0x08, 0x80, 0x92, 0x96, 0x04, 0x00, 'a', 0, 'b', 0},
         false},
        {"string differs",
         holding(text, "abc", bindText),
         {0x08, 0x80, 0x81, 0x82, 0x03, 0x00, 'a', 'b', 'C'},
         true},
        {"raw word", holding(raw, 1, bindRaw), {0x05, 0x14, 0x01, 0, 0, 0}, true},
        {"unbound entry", [](SettingsNode& n) { n.AddValue("v"); }, {0x00, 0x11, 0x01}, true},
    };
    for (const Case& c : cases) {
        SettingsNode node;
        c.bind(node);
        Source src(Concat({kStart, {0x01}, Name("v"), c.stored, {0xFF}}));
        // Cleared for each case, since ReadAll sets the flag but does not clear it.
        bool changed = false;
        EXPECT_TRUE(node.ReadAll(src.stream, &changed, nullptr, nullptr)) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }

    // The flag is only ever set.
    SettingsNode node;
    u8 = 5;
    node.BindU8("v", &u8);
    Source src(Concat({kStart, {0x01}, Name("v"), {0x00, 0x11, 0x05}, {0xFF}}));
    // The stored 5 equals the variable, so this read finds no change, and a flag that was already
    // true must survive it. A caller can therefore collect changes over several reads, but has to
    // clear the flag itself before the first.
    bool changed = true;
    EXPECT_TRUE(node.ReadAll(src.stream, &changed, nullptr, nullptr));
    EXPECT_TRUE(changed);
}

TEST(SettingsReadTest, ChangesInsideChildrenReachTheCaller) {
    Tree tree;
    SettingsNode reader;
    Tree back;
    back.BindReader(reader);
    // a and b are given the stored values, so only d inside the child can raise the flag. It gets
    // there through ReadIntoNode, which passes the pointer on.
    back.a = 7;
    back.b = true;
    back.d = 1;  // differs from the stored 1234h
    Source src(kTreeBytes);
    bool changed = false;
    ASSERT_TRUE(reader.ReadAll(src.stream, &changed, "QORINI", nullptr));
    EXPECT_TRUE(changed);
    EXPECT_EQ(back.d, 0x1234);
}

// --- Callbacks ----------------------------------------------------------------------------------

struct Recorder {
    enum class Mode {
        Read,              // reads the child and answers true
        LeaveUnread,       // answers true without reading: the reader skips the child
        DeclineAfterPeek,  // reads a byte and answers false: the reader rewinds and skips
        ClaimAfterPeek,  // reads a byte and answers true: the rest of the child is taken as entries
    };
    Mode mode = Mode::Read;
    // What RecordNotify answers; false makes the running read fail.
    bool notifyAnswer = true;
    // The calls in the order they came, from both callbacks, so that a test can compare the whole
    // sequence.
    std::vector<std::string> notes;
};

bool RecordReadChild(void* context, Stream* stream, const NarrowString* name, bool*) {
    auto* r = static_cast<Recorder*>(context);
    r->notes.push_back(std::string("read ") + name->CStr());
    uint8_t byte = 0;
    switch (r->mode) {
        case Recorder::Mode::Read: {
            SettingsNode child;
            // Nothing is bound in this node, yet its read consumes the child up to and including
            // its end tag. That leaves the stream where the outer reader expects its next entry.
            return child.Read(*stream);
        }
        case Recorder::Mode::LeaveUnread:
            return true;
        case Recorder::Mode::DeclineAfterPeek:
            stream->Read(&byte, 1);
            return false;
        case Recorder::Mode::ClaimAfterPeek:
            // The byte taken is the first of the child's four start bytes. Answering true tells
            // the reader that the child is finished, so it goes on from the second start byte.
            stream->Read(&byte, 1);
            return true;
    }
    return false;
}

// A null name announces that the node's values are complete and is noted as "notify -"; otherwise
// the name is that of the child just handled.
bool RecordNotify(void* context, const NarrowString* name) {
    auto* r = static_cast<Recorder*>(context);
    r->notes.push_back(name == nullptr ? "notify -" : std::string("notify ") + name->CStr());
    return r->notifyAnswer;
}

TEST(SettingsCallbackTest, NotifyOrderAndReadChild) {
    using Mode = Recorder::Mode;
    const Bytes twoChildren = Concat(
        {kStart, {0x80}, Name("x"), kStart, {0xFF}, {0x80}, Name("y"), kStart, {0xFF}, {0xFF}});
    const Bytes noChildren = Concat({kStart, {0xFF}});
    // A value after the first child: the values are complete only at the node's end.
    const Bytes valueAfterChild = Concat(
        {kStart, {0x80}, Name("x"), kStart, {0xFF}, {0x01}, Name("a"), {0x00, 0x11, 0x07}, {0xFF}});
    // The values are announced before the first child, then each child is read and announced by
    // name. No second "notify -" follows, because no value comes after the children.
    const std::vector<std::string> allNotes = {"notify -", "read x", "notify x", "read y",
                                               "notify y"};
    struct Case {
        const char* what;
        Bytes bytes;
        Mode mode;
        bool notifyAnswer;
        bool ok;
        std::vector<std::string> notes;
    };
    // In the half-read case the reader takes the leftover 00h of x's start as a tag and fails, but
    // "notify x" is already noted because the callback had claimed the child. A refused "notify -"
    // stops the read before "read x". When a value follows a child, the values are announced once
    // more at the node's end.
    const Case cases[] = {
        {"children read", twoChildren, Mode::Read, true, true, allNotes},
        {"children left unread are skipped", twoChildren, Mode::LeaveUnread, true, true, allNotes},
        {"declined children are skipped", twoChildren, Mode::DeclineAfterPeek, true, true,
         allNotes},
        {"a half-read child claimed as read",
         twoChildren,
         Mode::ClaimAfterPeek,
         true,
         false,
         {"notify -", "read x", "notify x"}},
        {"no children", noChildren, Mode::Read, true, true, {"notify -"}},
        {"no children, notify refuses", noChildren, Mode::Read, false, false, {"notify -"}},
        {"notify refuses before children", twoChildren, Mode::Read, false, false, {"notify -"}},
        {"value after a child",
         valueAfterChild,
         Mode::Read,
         true,
         true,
         {"notify -", "read x", "notify x", "notify -"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.mode = c.mode;
        r.notifyAnswer = c.notifyAnswer;
        SettingsNode node;
        node.SetReadChildCallback(RecordReadChild);
        node.SetChildNotifyCallback(RecordNotify);
        // Both callbacks receive this one context, so their notes end up in a single list.
        node.SetCallbackContext(&r);
        Source src(c.bytes);
        EXPECT_EQ(node.Read(src.stream), c.ok) << c.what;
        EXPECT_EQ(r.notes, c.notes) << c.what;
    }
}

// --- Nesting limit ------------------------------------------------------------------------------

// A settings stream with `depth` groups nested one inside the other.
Bytes NestedGroups(int depth) {
    // One level opens with 10 bytes: the outer node's start, the child tag and the name record of
    // "g".
    const Bytes open = Concat({kStart, {0x80}, Name("g")});
    Bytes b;
    b.reserve(static_cast<size_t>(depth + 1) * (open.size() + 1) + kStart.size());
    for (int i = 0; i < depth; ++i) {
        b.insert(b.end(), open.begin(), open.end());
    }
    b.insert(b.end(), kStart.begin(), kStart.end());
    // One end tag for each group and one for the outermost node. Depth 1 gives 10 + 4 + 2 = 16
    // bytes.
    b.insert(b.end(), static_cast<size_t>(depth) + 1, 0xFF);
    return b;
}

bool ReadNestedThroughCallback(void* context, Stream* stream, const NarrowString*, bool*) {
    SettingsNode child;
    child.SetReadChildCallback(ReadNestedThroughCallback);
    child.SetCallbackContext(context);
    // Counted before the group is read, so a group whose read then fails is counted as well. That
    // is why the test compares the count only for depths that succeed.
    ++*static_cast<int*>(context);
    return child.Read(*stream);
}

TEST(SettingsNestingTest, DeepGroupsFailInsteadOfExhaustingTheStack) {
    struct Case {
        int depth;
        bool ok;
    };
    // 64 nested groups are accepted and 65 refused. At 100000 a reader that recursed without a
    // limit could run out of stack.
    const Case cases[] = {{0, true}, {1, true}, {64, true}, {65, false}, {100000, false}};
    for (const Case& c : cases) {
        {
            // Without a callback the reader skips the groups itself; the second half goes through
            // nested Read calls made by the callback. The limit has to hold on both paths.
            SettingsNode node;
            Source src(NestedGroups(c.depth));
            EXPECT_EQ(node.Read(src.stream), c.ok) << "skipped groups, depth " << c.depth;
        }
        {
            int groupsRead = 0;
            SettingsNode node;
            node.SetReadChildCallback(ReadNestedThroughCallback);
            node.SetCallbackContext(&groupsRead);
            Source src(NestedGroups(c.depth));
            EXPECT_EQ(node.Read(src.stream), c.ok) << "read groups, depth " << c.depth;
            if (c.ok) {
                EXPECT_EQ(groupsRead, c.depth);
            }
        }
    }
    // The limit counts from each outermost read: a failed deep read leaves nothing behind.
    SettingsNode node;
    // The depth of 100000 has just failed on both paths. A nesting count left over from it would
    // make this read, which uses the full limit, fail.
    Source src(NestedGroups(64));
    EXPECT_TRUE(node.Read(src.stream));
}

// --- Bindings -----------------------------------------------------------------------------------

TEST(SettingsBindTest, DuplicateAndNullBindingsRefused) {
    SettingsNode node;
    bool flag = false;
    uint8_t u8 = 0;
    NarrowString text;
    // The first binding of a name wins, and the name is taken for the other types as well. A
    // refused binding returns null and leaves the existing entry as it was.
    EXPECT_NE(node.BindBool("x", &flag), nullptr);
    EXPECT_EQ(node.BindU8("x", &u8), nullptr);
    EXPECT_EQ(node.BindString("x", &text), nullptr);
    EXPECT_EQ(node.AddValue("x"), nullptr);
    // A null variable is refused before an entry is made, so "y" does not show up in the count
    // below.
    EXPECT_EQ(node.BindU8("y", nullptr), nullptr);
    EXPECT_EQ(node.BindString("y", nullptr), nullptr);
    EXPECT_EQ(node.BindBool("y", nullptr), nullptr);
    ASSERT_EQ(node.Values().size(), 1u);
    EXPECT_EQ(node.Values().begin()->second->Type(), ValueType::Bool);

    auto child = std::make_unique<SettingsNode>();
    EXPECT_TRUE(node.AddChild("c", child));
    EXPECT_EQ(child, nullptr);
    auto again = std::make_unique<SettingsNode>();
    // A refused child stays with the caller: the pointer is emptied only when the node takes it.
    EXPECT_FALSE(node.AddChild("c", again));
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(node.Children().size(), 1u);
}

TEST(SettingsBindTest, BoolArrayBindsIndexedNames) {
    SettingsNode node;
    bool breaks[4] = {};
    // The result is the number of elements newly bound, not the length of the array.
    EXPECT_EQ(node.BindBoolArray("BreakReadREG", breaks, 4), 4);
    EXPECT_EQ(node.BindBoolArray("BreakReadREG", breaks, 4), 0);
    EXPECT_EQ(node.BindBoolArray("Other", nullptr, 4), 0);
    EXPECT_EQ(node.BindBoolArray("Other", breaks, 0), 0);
    std::vector<std::string> names;
    for (const auto& [name, value] : node.Values()) {
        names.emplace_back(name.CStr());
        EXPECT_EQ(value->Type(), ValueType::Bool);
    }
    // Names sort by bytes, so this matches the index order only up to ten elements: "[10]" would
    // come before "[1]" because '0' is less than ']'.
    EXPECT_EQ(names, (std::vector<std::string>{"BreakReadREG[0]", "BreakReadREG[1]",
                                               "BreakReadREG[2]", "BreakReadREG[3]"}));
    // Elements already present are skipped, the others bound.
    bool more[6] = {};
    // Elements 0 to 3 keep their binding to `breaks`; only 4 and 5 are bound to `more`. The read
    // below therefore has to reach breaks[2].
    EXPECT_EQ(node.BindBoolArray("BreakReadREG", more, 6), 2);

    // Each element is its own variable.
    Source src(Concat({kStart, {0x01}, Name("BreakReadREG[2]"), {0x04, 0x40, 0xFF}, {0xFF}}));
    ASSERT_TRUE(node.Read(src.stream));
    EXPECT_TRUE(breaks[2]);
    EXPECT_FALSE(breaks[1] || breaks[3]);
}

TEST(SettingsBindTest, NamesOrderedByBytesUpperCaseFirst) {
    SettingsNode node;
    bool v[4] = {};
    // "B" (42h) comes before "a" (61h), and a name comes before a longer one that starts with it.
    // The binding order differs from the expected one, so it cannot produce the result by itself.
    node.BindBool("b", &v[0]);
    node.BindBool("B", &v[1]);
    node.BindBool("ab", &v[2]);
    node.BindBool("a", &v[3]);
    std::string order;
    for (const auto& entry : node.Values()) {
        order += entry.first.CStr();
        order += ' ';
    }
    EXPECT_EQ(order, "B a ab b ");
}

}  // namespace
}  // namespace common
