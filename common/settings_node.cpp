// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/settings_node.h"

#include <cstring>
#include <string>

#include "common/state_block.h"
#include "common/stream.h"

namespace common {

namespace {

// Settings reads active on this thread: the reads of nested groups run inside the read of
// their parent, directly or through a read-child callback.
thread_local int activeReads = 0;

// Counts a read for as long as the object lives, so each return path of ReadNode gives its level
// back. Copying is deleted because a copy would lower the count without having raised it. With a
// limit of 64, level 64 is still read and level 65 is refused.
class NestingGuard {
public:
    NestingGuard() { ++activeReads; }
    ~NestingGuard() { --activeReads; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // The outermost read is level 0.
    bool TooDeep() const { return activeReads - 1 > SettingsNode::kMaxNestingDepth; }
};

bool WriteText(Stream& stream, const char* text) {
    if (text == nullptr || *text == '\0') {
        return true;
    }
    const uint64_t length = std::strlen(text);
    return stream.Write(text, length) == length;
}

// Consumes as many bytes as the text is long, whether they match or not; the stream is not put
// back after a mismatch. A null or empty text reads nothing and succeeds.
bool ExpectText(Stream& stream, const char* text) {
    if (text == nullptr || *text == '\0') {
        return true;
    }
    const size_t length = std::strlen(text);
    std::string stored(length, '\0');
    return stream.Read(stored.data(), length) == length && stored.compare(text) == 0;
}

// The bytes go straight into the variable, so the stream's byte order is the one of the host.
bool ReadU16(Stream& stream, uint16_t* value) {
    return stream.Read(value, sizeof *value) == sizeof *value;
}

bool WriteU8(Stream& stream, uint8_t value) {
    return stream.Write(&value, 1) == 1;
}

// Whether the two values, read through get, differ; a value that cannot be read differs.
template <typename T>
bool ReadValuesDiffer(const TypedValue& bound, const TypedValue& stored,
                      bool (TypedValue::*get)(T*) const) {
    T a{};
    T b{};
    return !((stored.*get)(&a) && (bound.*get)(&b) && a == b);
}

// Whether the stored value differs from the bound entry's current one, by the entry's type.
bool ValueChanged(const TypedValue& bound, const TypedValue& stored) {
    // The bound entry's type picks the comparison. For integers the stored type is not checked,
    // only whether both can be read as the 64-bit type and are equal; Bool and Raw32 also require
    // the same stored type. A type outside the list counts as changed.
    switch (bound.Type()) {
        case ValueType::U8:
        case ValueType::U16:
        case ValueType::U32:
        case ValueType::U64:
            return ReadValuesDiffer(bound, stored, &TypedValue::GetU64);
        case ValueType::S8:
        case ValueType::S16:
        case ValueType::S32:
        case ValueType::S64:
            return ReadValuesDiffer(bound, stored, &TypedValue::GetS64);
        case ValueType::Bool:
            return stored.Type() != ValueType::Bool ||
                   ReadValuesDiffer(bound, stored, &TypedValue::GetBool);
        case ValueType::String: {
            StringBase* a = nullptr;
            StringBase* b = nullptr;
            if (!stored.GetStringPtr(&a) || !bound.GetStringPtr(&b)) {
                return true;
            }
            return a != b && a->CompareAny(*b) != 0;
        }
        case ValueType::Raw32:
            return stored.Type() != ValueType::Raw32 ||
                   ReadValuesDiffer(bound, stored, &TypedValue::GetRaw32);
        case ValueType::None:
            return stored.Type() != ValueType::None;
    }
    return true;
}

}  // namespace

ValueRef* SettingsNode::AddBinding(const NarrowString& name, ValueType type, void* variable) {
    // Tested before AddValue, so a null variable leaves no unbound entry behind under the name.
    if (variable == nullptr) {
        return nullptr;
    }
    ValueRef* entry = AddValue(name);
    if (entry != nullptr) {
        entry->Bind(type, variable);
    }
    return entry;
}

ValueRef* SettingsNode::BindString(const NarrowString& name, StringBase* variable) {
    return AddBinding(name, ValueType::String, variable);
}

ValueRef* SettingsNode::BindBool(const NarrowString& name, bool* variable) {
    return AddBinding(name, ValueType::Bool, variable);
}

ValueRef* SettingsNode::BindU8(const NarrowString& name, uint8_t* variable) {
    return AddBinding(name, ValueType::U8, variable);
}

ValueRef* SettingsNode::AddValue(const NarrowString& name) {
    auto entry = std::make_unique<ValueRef>();
    ValueRef* raw = entry.get();
    // For a name already present, try_emplace inserts nothing and leaves entry unmoved, so the new
    // object is freed on return and the existing binding stays. On success the map owns the
    // object, and raw still points to it.
    if (!values_.try_emplace(name, std::move(entry)).second) {
        return nullptr;
    }
    return raw;
}

// The entries keep the addresses of the elements, so the array must outlive their use. With count
// 3 and name "Led" the entries are Led[0], Led[1] and Led[2]; if Led[1] was already bound, the
// answer is 2.
int SettingsNode::BindBoolArray(const NarrowString& name, bool* array, int count) {
    if (array == nullptr || count < 1) {
        return 0;
    }
    int bound = 0;
    NarrowString element;
    for (int i = 0; i < count; ++i) {
        element.Format("%s[%ld]", name.CStr(), static_cast<int32_t>(i));
        if (BindBool(element, &array[i]) != nullptr) {
            ++bound;
        }
    }
    return bound;
}

bool SettingsNode::AddChild(const NarrowString& name, std::unique_ptr<SettingsNode>& child) {
    // The name is looked up before the move, since emplace may take the pointer even when it then
    // inserts nothing, and the caller would lose its child.
    if (child == nullptr || children_.contains(name)) {
        return false;
    }
    children_.emplace(name, std::move(child));
    return true;
}

// Nested nodes are written by the same method, without header or trailer, so their end byte is all
// that closes them. A failure stops at once and leaves what was already written in the stream.
bool SettingsNode::Write(Stream& stream, const char* header, const char* trailer) const {
    if (!WriteText(stream, header)) {
        return false;
    }
    const uint16_t version = 0;
    const uint16_t skip = 0;
    if (stream.Write(&version, sizeof version) != sizeof version ||
        stream.Write(&skip, sizeof skip) != sizeof skip) {
        return false;
    }
    for (const auto& [name, value] : values_) {
        if (value == nullptr || !WriteU8(stream, kValueEntry) ||
            !StringIO::WriteString(stream, name) || !value->Write(stream)) {
            return false;
        }
    }
    for (const auto& [name, child] : children_) {
        if (child == nullptr || !WriteU8(stream, kChildEntry) ||
            !StringIO::WriteString(stream, name) || !child->Write(stream, nullptr, nullptr)) {
            return false;
        }
    }
    return WriteU8(stream, kEnd) && WriteText(stream, trailer);
}

bool SettingsNode::Read(Stream& stream, const char* header, const char* trailer) {
    return ReadNode(stream, nullptr, header, trailer);
}

bool SettingsNode::ReadAll(Stream& stream, bool* changed, const char* header, const char* trailer) {
    bool ignored = false;
    // ReadNode takes null to mean that changes are not tracked, so a caller without a flag gets a
    // local one.
    return ReadNode(stream, changed != nullptr ? changed : &ignored, header, trailer);
}

// A nested stream stores no length, so the only way past it is to parse it. The fresh node has no
// bindings and no callbacks: its values are read and dropped, and its own children come back here,
// one level deeper each time.
bool SettingsNode::ReadBlock(Stream& stream) {
    SettingsNode discarded;
    return discarded.Read(stream, nullptr, nullptr);
}

// changed is null for Read, which tracks no changes.
bool SettingsNode::ReadNode(Stream& stream, bool* changed, const char* header,
                            const char* trailer) {
    // Comes before the first read, so a level that is refused consumes nothing from the stream.
    const NestingGuard nesting;
    if (nesting.TooDeep()) {
        return false;
    }
    if (!ExpectText(stream, header)) {
        return false;
    }
    uint16_t version = 0;
    uint16_t skip = 0;
    if (!ReadU16(stream, &version) || version != 0 || !ReadU16(stream, &skip)) {
        return false;
    }
    // Only version 0 gets here; the skipped bytes are passed over without being looked at.
    if (skip != 0 && !stream.Seek(stream.Position() + skip)) {
        return false;
    }
    bool sawChild = false;
    // Values after the first child entry were not there when the notice said the values are
    // complete: the node's end tells it again.
    bool valueAfterChild = false;
    // Entries take effect as they are read: when a later one fails, variables assigned earlier
    // keep their new values.
    for (;;) {
        uint8_t tag = 0;
        if (stream.Read(&tag, 1) != 1) {
            return false;
        }
        if (tag == kValueEntry) {
            NarrowString name;
            ValueHolder stored;
            // The value is read in full even when nothing binds its name, because that is what
            // brings the stream to the next tag.
            if (!StringIO::ReadString(stream, name) || !stored.Read(stream)) {
                return false;
            }
            valueAfterChild = valueAfterChild || sawChild;
            const auto found = values_.find(name);
            if (found != values_.end() && found->second != nullptr) {
                TypedValue& bound = *found->second;
                // The comparison must come before Assign, which replaces the old value it needs.
                if (changed != nullptr && ValueChanged(bound, stored)) {
                    *changed = true;
                }
                // A value that does not fit the variable leaves it unchanged.
                bound.Assign(stored);
            }
        } else if (tag == kChildEntry) {
            if (!sawChild) {
                sawChild = true;
                if (childNotify_ != nullptr && !childNotify_(context_, nullptr)) {
                    return false;
                }
            }
            NarrowString name;
            if (!StringIO::ReadString(stream, name)) {
                return false;
            }
            // Children are handed to the callback by name and are not looked up in children_. The
            // start is kept to undo a partial read by a callback that answers false, and to tell
            // below whether the child was consumed.
            const int64_t start = stream.Position();
            if (readChild_ != nullptr) {
                bool discarded = false;
                bool* childChanged = changed != nullptr ? changed : &discarded;
                if (!readChild_(context_, &stream, &name, childChanged) && !stream.Seek(start)) {
                    return false;
                }
            }
            // An unmoved stream means nobody read the child: there was no callback, it declined
            // and was rewound, or it answered true without reading. The entry is then parsed and
            // dropped, so that the next tag is found.
            if (stream.Position() == start && !ReadBlock(stream)) {
                return false;
            }
            if (childNotify_ != nullptr && !childNotify_(context_, &name)) {
                return false;
            }
        } else if (tag == kEnd) {
            if (!ExpectText(stream, trailer)) {
                return false;
            }
            // Runs after the trailer has matched. For the entries value, child, value the notices
            // are null, the child's name, then null again; for child entries followed directly by
            // the end, the last null notice is left out.
            if (childNotify_ != nullptr && (!sawChild || valueAfterChild)) {
                return childNotify_(context_, nullptr);
            }
            return true;
        } else {
            return false;
        }
    }
}

}  // namespace common
