// SPDX-License-Identifier: GPL-2.0-or-later
// The settings stream: a tree of bound values of every type and nested groups, read with and
// without a header, through the read-child and child-notify callbacks.
#include <memory>

#include "common/settings_node.h"
#include "fuzz_support.h"

namespace {

using common::NarrowString;
using common::SettingsNode;

// The signed defaults are negative and the 64-bit ones need more than 32 bits, so the seeds carry
// sign and full width.
struct Values {
    bool flag = true;
    uint8_t u8 = 7;
    uint16_t u16 = 0x1234;
    uint32_t u32 = 640;
    uint64_t u64 = 1ull << 40;
    int8_t s8 = -3;
    int16_t s16 = -300;
    int32_t s32 = -70000;
    int64_t s64 = -(1ll << 40);
    NarrowString text{"A:\\IMAGES\\DOS.IMG"};
    common::WideString wide{"wide text"};
    bool flags[4] = {true, false, true, false};
};

// Binds every value of v into node; a child "CHILD" holds the same names again.
void Bind(SettingsNode& node, Values& v) {
    // The node keeps the addresses of these fields, so v must outlive every read or write through
    // it.
    node.BindBool(NarrowString("Flag"), &v.flag);
    node.BindU8(NarrowString("Byte"), &v.u8);
    node.AddValue(NarrowString("Word"))->Bind(&v.u16);
    node.AddValue(NarrowString("MemorySize"))->Bind(&v.u32);
    node.AddValue(NarrowString("Quad"))->Bind(&v.u64);
    node.AddValue(NarrowString("S8"))->Bind(&v.s8);
    node.AddValue(NarrowString("S16"))->Bind(&v.s16);
    node.AddValue(NarrowString("SelectedIndex"))->Bind(&v.s32);
    node.AddValue(NarrowString("S64"))->Bind(&v.s64);
    node.BindString(NarrowString("Path"), &v.text);
    node.BindString(NarrowString("Wide"), &v.wide);
    node.BindBoolArray(NarrowString("Latch"), v.flags, 4);
}

// Both callbacks get this as their context. The child has values of its own, so reading it does
// not overwrite those of the root.
struct Reading {
    Values values;
    Values childValues;
    int notices = 0;
};

bool ReadChild(void* context, common::Stream* stream, const NarrowString* name, bool* changed) {
    auto* reading = static_cast<Reading*>(context);
    if (name->CompareC("CHILD") != 0) {
        return false;  // skipped by the reader
    }
    // This node is built only for the call and has no callbacks set, so ReadChild is not entered
    // again for groups inside CHILD.
    SettingsNode child;
    Bind(child, reading->childValues);
    return child.ReadAll(*stream, changed);
}

bool Notify(void* context, const NarrowString* /*name*/) {
    // The first 999 notices return true; the 1000th and later ones return false.
    return ++static_cast<Reading*>(context)->notices < 1000;
}

fuzz::Bytes Written(Values& values, bool withChild, const char* header, const char* trailer) {
    SettingsNode root;
    Bind(root, values);
    if (withChild) {
        auto child = std::make_unique<SettingsNode>();
        // The child binds the same variables as the root, so both levels write equal values.
        Values& inner = values;
        Bind(*child, inner);
        auto grandchild = std::make_unique<SettingsNode>();
        grandchild->BindU8(NarrowString("Deep"), &inner.u8);
        child->AddChild(NarrowString("GRAND"), grandchild);
        root.AddChild(NarrowString("CHILD"), child);
        // ReadChild does not accept this name, so the seed also takes the path where a group is
        // skipped.
        auto other = std::make_unique<SettingsNode>();
        other->BindBool(NarrowString("Other"), &inner.flag);
        root.AddChild(NarrowString("OTHER"), other);
    }
    fuzz::Writer writer;
    root.Write(writer.stream, header, trailer);
    return writer.Take();
}

std::vector<fuzz::Bytes> Seeds() {
    Values values;
    Values changed;
    // These differ from the defaults: an empty text, another number and a fourth flag that is now
    // true.
    changed.text.Assign("", 0);
    changed.s32 = 99;
    changed.flags[3] = true;
    return {Written(values, true, nullptr, nullptr), Written(values, false, nullptr, nullptr),
            Written(changed, true, nullptr, nullptr), Written(values, true, "QORINI", nullptr),
            Written(values, true, "QORINI", "END")};
}

void Run(const uint8_t* data, size_t size) {
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // compile here. Reader, values and tree are new in each pass, so nothing carries over from the
    // first.
    for (const char* header : {static_cast<const char*>(nullptr), "QORINI"}) {
        fuzz::Reader input(data, size);
        Reading reading;
        SettingsNode root;
        Bind(root, reading.values);
        root.SetReadChildCallback(&ReadChild);
        root.SetChildNotifyCallback(&Notify);
        // The context must be set before ReadAll, because both callbacks cast it to Reading and
        // use it unchecked.
        root.SetCallbackContext(&reading);
        bool changed = false;
        // The result is ignored, since a damaged input may be refused; the target only needs the
        // reader to survive it.
        root.ReadAll(input.stream, &changed, header, nullptr);
    }
    // The same bytes go once more from the start through the static block reader, which has no
    // bound tree.
    fuzz::Reader input(data, size);
    SettingsNode::ReadBlock(input.stream);
}

}  // namespace

QDE_FUZZ_TARGET(settings_stream, Seeds, Run);
