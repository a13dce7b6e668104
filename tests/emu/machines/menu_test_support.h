// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers of the menus that the family's models and the BIOS device build: the captions of a
// menu's entries and an entry found by its caption.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/object_node.h"

namespace emu::test {

// An entry's caption; "-" for a separator.
inline std::string Caption(common::ObjectNode* node) {
    return node->IsSeparator() ? "-" : node->Caption().CStr();
}

// The captions of node's entries, in menu order.
inline std::vector<std::string> CaptionsOf(common::ObjectNode* node) {
    std::vector<std::string> out;
    for (int i = 0; i < node->ChildCount(); ++i) {
        out.push_back(Caption(node->Child(i)));
    }
    return out;
}

// The first entry of node with that caption; null, and a failed test, when there is none (or no
// node).
inline common::ObjectNode* Find(common::ObjectNode* node, const std::string& caption) {
    for (int i = 0; node != nullptr && i < node->ChildCount(); ++i) {
        if (Caption(node->Child(i)) == caption) {
            return node->Child(i);
        }
    }
    ADD_FAILURE() << "no entry " << caption;
    return nullptr;
}

}  // namespace emu::test
