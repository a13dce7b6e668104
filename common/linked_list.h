// SPDX-License-Identifier: GPL-2.0-or-later
// Doubly linked lists whose entries carry their own prev and next pointers, the list being
// held as a head and a tail pointer by its owner.
#pragma once

namespace common {

// Puts entry at the end of the list.
template <typename Entry>
void LinkAtTail(Entry*& head, Entry*& tail, Entry* entry) {
    entry->next = nullptr;
    entry->prev = tail;
    if (tail != nullptr) {
        tail->next = entry;
    } else {
        head = entry;
    }
    tail = entry;
}

// Takes entry out of the list. Its prev becomes null; its next is left for the caller.
template <typename Entry>
void UnlinkEntry(Entry*& head, Entry*& tail, Entry* entry) {
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        tail = entry->prev;
    }
    entry->prev = nullptr;
}

}  // namespace common
