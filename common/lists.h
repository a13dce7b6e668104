// SPDX-License-Identifier: GPL-2.0-or-later
// Indexed lists of owned strings: StringList holds texts, ValueList pairs a name with a value.
// Entries are held in a double-ended queue, so access by index and removal of the oldest or the
// newest entries are cheap.
#pragma once

#include <deque>
#include <memory>
#include <utility>

#include "common/strings.h"

namespace common {

class Stream;

class ListBase {
public:
    ListBase() = default;
    ListBase(const ListBase&) = delete;
    ListBase& operator=(const ListBase&) = delete;

    // The entry's string (for a ValueList its name); null outside 0..Count-1.
    virtual StringBase* Get(int index) const = 0;
    // Appends a copy of text with text's own kind (a PathString gives a WideString); returns
    // the new entry's index.
    virtual int Add(const StringBase& text) = 0;
    virtual ~ListBase() = default;
    virtual int Count() const = 0;
    // Deletes the entries first..first+count-1, clipped to the list; a range entirely before
    // index 0 or after the end deletes nothing.
    virtual void Remove(int first, int count) = 0;
    virtual void Clear() { Remove(0, Count()); }
    virtual void Sort() = 0;

protected:
    ListBase(ListBase&&) noexcept = default;
    ListBase& operator=(ListBase&&) noexcept = default;

    // Clips a Remove range to a list of size entries; false when nothing is removed.
    static bool ClipRemove(int first, int count, int size, int* begin, int* end);
};

class StringList : public ListBase {
public:
    StringList() = default;
    StringList(StringList&&) noexcept = default;
    StringList& operator=(StringList&&) noexcept = default;
    ~StringList() override = default;

    StringBase* Get(int index) const override;
    int Add(const StringBase& text) override;
    int Count() const override { return static_cast<int>(entries_.size()); }
    void Remove(int first, int count) override;
    void Clear() override { entries_.clear(); }
    // Stable, ascending by StringPtrLess: 8-bit and 16-bit entries compare in 16 bits.
    void Sort() override;

    // Whether index names an entry.
    bool Seek(int index) const;
    // Adds lines of hexadecimal bytes read from in's position to its end: each byte as
    // before + two lowercase digits + after + tail, bytesPerLine bytes a line. Mode must be 1.
    // Returns the number of bytes dumped, or -1 (a short read or a bad argument).
    int AddHexDump(Stream& in, int mode, int bytesPerLine, const NarrowString& tail,
                   const NarrowString& before, const NarrowString& after);
    // Writes every entry's 8-bit text followed by CR LF; false at the first null entry or
    // short write, where the writing stops.
    bool WriteLines(Stream& out) const;

private:
    std::deque<std::unique_ptr<StringBase>> entries_;
};

// A list of {owned name, value}; a new entry's value is T{} (zero for numbers).
template <typename T>
class ValueList : public ListBase {
public:
    struct Entry {
        std::unique_ptr<StringBase> name;
        T value{};
    };

    ValueList() = default;
    ValueList(ValueList&&) noexcept = default;
    ValueList& operator=(ValueList&&) noexcept = default;
    ~ValueList() override = default;

    StringBase* Get(int index) const override {
        const Entry* e = EntryAt(index);
        return e ? e->name.get() : nullptr;
    }
    int Add(const StringBase& name) override {
        entries_.push_back(Entry{name.Substring(0, name.Length()), T{}});
        return Count() - 1;
    }
    int Count() const override { return static_cast<int>(entries_.size()); }
    void Remove(int first, int count) override {
        int begin = 0;
        int end = 0;
        if (ClipRemove(first, count, Count(), &begin, &end)) {
            entries_.erase(entries_.begin() + begin, entries_.begin() + end);
        }
    }
    void Clear() override { entries_.clear(); }
    // Keeps the entries in insertion order.
    void Sort() override {}

    // The entry at index, whose value the owner reads and sets directly; null outside the list.
    Entry* EntryAt(int index) {
        return InRange(index) ? &entries_[static_cast<size_t>(index)] : nullptr;
    }
    const Entry* EntryAt(int index) const {
        return InRange(index) ? &entries_[static_cast<size_t>(index)] : nullptr;
    }

private:
    bool InRange(int index) const { return index >= 0 && index < Count(); }

    std::deque<Entry> entries_;
};

}  // namespace common
