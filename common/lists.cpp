// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/lists.h"

#include <algorithm>
#include <cstdint>

#include "common/stream.h"

namespace common {

// Keeps a list of owned strings in order and turns streams into lines and back. ClipRemove does
// the range arithmetic for Remove, which then erases the half-open range it gets, while Get relies
// on Seek to turn away indexes outside the list. AddHexDump goes through Add for each finished
// line, and WriteLines walks the same entries to a stream.
bool ListBase::ClipRemove(int first, int count, int size, int* begin, int* end) {
    if (count < 1 || size <= 0 || first >= size) {
        return false;
    }
    // The sum is taken in 64 bits because first + count can exceed an int. With first -2, count 5
    // and size 10, last is 2, so begin becomes 0 and end 3: entries 0 to 2 go.
    const int64_t last = static_cast<int64_t>(first) + count - 1;
    if (last < 0) {
        return false;
    }
    *begin = std::max(first, 0);
    *end = static_cast<int>(std::min<int64_t>(last, size - 1)) + 1;
    return true;
}

StringBase* StringList::Get(int index) const {
    if (!Seek(index)) {
        return nullptr;
    }
    return entries_[static_cast<size_t>(index)].get();
}

int StringList::Add(const StringBase& text) {
    entries_.push_back(text.Substring(0, text.Length()));
    return Count() - 1;
}

void StringList::Remove(int first, int count) {
    int begin = 0;
    int end = 0;
    if (ClipRemove(first, count, Count(), &begin, &end)) {
        entries_.erase(entries_.begin() + begin, entries_.begin() + end);
    }
}

void StringList::Sort() {
    std::stable_sort(
        entries_.begin(), entries_.end(),
        [](const std::unique_ptr<StringBase>& a, const std::unique_ptr<StringBase>& b) {
            return StringPtrLess(a.get(), b.get());
        });
}

bool StringList::Seek(int index) const {
    return index >= 0 && index < Count();
}

int StringList::AddHexDump(Stream& in, int mode, int bytesPerLine, const NarrowString& tail,
                           const NarrowString& before, const NarrowString& after) {
    if (mode != 1 || bytesPerLine <= 0) {
        return -1;
    }
    NarrowString line;
    int left = bytesPerLine;
    int dumped = 0;
    while (in.Position() < in.Size()) {
        uint8_t byte = 0;
        if (in.Read(&byte, 1) != 1) {
            return -1;
        }
        // A full line is added only once another byte follows, so 32 bytes at 16 a line give two
        // lines and no empty third. After a failed read the lines already added stay in the list.
        if (left == 0) {
            if (Add(line) < 0) {
                return -1;
            }
            line.Clear();
            left = bytesPerLine;
        }
        line.AppendFormat("%s%.2I32x%s%s", before.CStr(), static_cast<uint32_t>(byte), after.CStr(),
                          tail.CStr());
        ++dumped;
        --left;
    }
    if (!line.IsEmpty() && Add(line) < 0) {
        return -1;
    }
    return dumped;
}

bool StringList::WriteLines(Stream& out) const {
    static constexpr char kLineEnd[2] = {'\r', '\n'};
    for (const auto& entry : entries_) {
        if (!entry) {
            return false;
        }
        const char* text = entry->CStr();
        // The length runs to the first zero character, so an entry's text after an embedded zero
        // is not written.
        const uint64_t length = std::char_traits<char>::length(text);
        if (out.Write(text, length) != length || out.Write(kLineEnd, 2) != 2) {
            return false;
        }
    }
    return true;
}

}  // namespace common
