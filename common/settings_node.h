// SPDX-License-Identifier: GPL-2.0-or-later
// A settings tree: named bindings of program variables and named child nodes, written as one
// settings stream and read back into the bound variables.
//
// Settings stream (little-endian):
//   header      the header text's bytes, no terminator (absent when null or empty)
//   u16 version always 0
//   u16 skip    written 0; a reader skips this many bytes
//   entries     01h name-record typed-record   (a value)
//               80h name-record nested-stream  (a child: version, skip, entries, FFh)
//   FFh
//   trailer     the trailer text's bytes (absent when null or empty)
// A writer puts all values, then all children, each in name order; a reader takes them in any
// order. Values are matched by name: stored values that nothing binds are skipped, bindings
// without a stored value keep their content, and a value that does not fit its variable leaves
// the variable alone.
#pragma once

#include <map>
#include <memory>

#include "common/strings.h"
#include "common/typed_value.h"

namespace common {

class Stream;

class SettingsNode {
public:
    // Called for each child entry with the stream at the start of the nested stream. Reads the
    // child and answers true, or answers false when it does not handle that child.
    using ReadChildCallback = bool (*)(void* context, Stream* stream, const NarrowString* name,
                                       bool* changed);
    // Called with a null name once per node read, before its first child entry or at its end
    // when it has none, and again at its end when values follow a child entry; and with the
    // child's name after each child entry. False fails the read; at the end of the node the
    // answer is the result of the read.
    using ChildNotifyCallback = bool (*)(void* context, const NarrowString* name);

    using ValueMap = std::map<NarrowString, std::unique_ptr<TypedValue>, NarrowStringOrder>;
    using ChildMap = std::map<NarrowString, std::unique_ptr<SettingsNode>, NarrowStringOrder>;

    static constexpr uint8_t kValueEntry = 0x01;
    static constexpr uint8_t kChildEntry = 0x80;
    static constexpr uint8_t kEnd = 0xFF;
    // Groups nested deeper than this below the stream being read fail the read, so a crafted
    // file cannot exhaust the stack.
    static constexpr int kMaxNestingDepth = 64;

    SettingsNode() = default;
    SettingsNode(const SettingsNode&) = delete;
    SettingsNode& operator=(const SettingsNode&) = delete;
    virtual ~SettingsNode() = default;

    // Each Bind answers the new entry, owned by the node, or null when the variable is null or
    // the name is already bound.
    ValueRef* BindString(const NarrowString& name, StringBase* variable);
    ValueRef* BindBool(const NarrowString& name, bool* variable);
    ValueRef* BindU8(const NarrowString& name, uint8_t* variable);
    // An unbound entry for the caller to bind to a variable of any type; null on a present name.
    ValueRef* AddValue(const NarrowString& name);
    // Binds array[i] as "name[i]" for i = 0 .. count - 1, skipping names already present;
    // answers the number of elements bound.
    int BindBoolArray(const NarrowString& name, bool* array, int count);
    // Takes child (which becomes null) under name; on a duplicate name or a null child answers
    // false and child stays with the caller.
    bool AddChild(const NarrowString& name, std::unique_ptr<SettingsNode>& child);

    void SetReadChildCallback(ReadChildCallback callback) { readChild_ = callback; }
    void SetChildNotifyCallback(ChildNotifyCallback callback) { childNotify_ = callback; }
    // Passed unchanged to both callbacks.
    void SetCallbackContext(void* context) { context_ = context; }

    const ValueMap& Values() const { return values_; }
    const ChildMap& Children() const { return children_; }

    bool Write(Stream& stream, const char* header = nullptr, const char* trailer = nullptr) const;
    bool Read(Stream& stream, const char* header = nullptr, const char* trailer = nullptr);
    // Read that also sets *changed to true when a bound value receives a different value (it
    // never clears it).
    bool ReadAll(Stream& stream, bool* changed, const char* header = nullptr,
                 const char* trailer = nullptr);
    // Reads one nested settings stream into a fresh node and drops it.
    static bool ReadBlock(Stream& stream);

private:
    ValueRef* AddBinding(const NarrowString& name, ValueType type, void* variable);
    bool ReadNode(Stream& stream, bool* changed, const char* header, const char* trailer);

    ValueMap values_;
    ChildMap children_;
    ReadChildCallback readChild_ = nullptr;
    void* context_ = nullptr;
    ChildNotifyCallback childNotify_ = nullptr;
};

}  // namespace common
