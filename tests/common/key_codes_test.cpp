// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/key_codes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <utility>

namespace common {
namespace {

// The whole key table as index (virtual key, 100h + virtual key when extended) -> key code.
std::map<uint32_t, uint8_t> ExpectedKeyTable() {
    std::map<uint32_t, uint8_t> t;
    // Gives each index of a run, both ends included, its own low byte as key code. For the
    // extended indices this drops bit 8: same(0x121, 0x128) stores 0x21 to 0x28.
    auto same = [&t](uint32_t first, uint32_t last) {
        for (uint32_t i = first; i <= last; ++i) {
            t[i] = static_cast<uint8_t>(i & 0xFF);
        }
    };
    auto pairs = [&t](std::initializer_list<std::pair<uint32_t, uint8_t>> list) {
        for (const auto& [vk, key] : list) {
            t[vk] = key;
        }
    };
    same(0x08, 0x09);
    same(0x0D, 0x0D);
    t[0x0C] = 0x65;
    // 0x10 to 0x12 take the even codes 0xE0, 0xE2 and 0xE4; their extended twins 0x110 to 0x112
    // below take the odd code after each, so the two sides stay apart.
    t[0x10] = 0xE0;
    t[0x11] = 0xE2;
    t[0x12] = 0xE4;
    same(0x13, 0x14);
    same(0x1B, 0x1B);
    same(0x20, 0x20);
    same(0x2C, 0x2C);
    // The keypad's keys.
    pairs({{0x21, 0x69}, {0x22, 0x63}, {0x23, 0x61}, {0x24, 0x67}, {0x25, 0x64},
           {0x26, 0x68}, {0x27, 0x66}, {0x28, 0x62}, {0x2D, 0x60}, {0x2E, 0x6E}});
    same(0x30, 0x39);
    same(0x41, 0x5A);
    // 0x6C is left out of the two runs from 0x60 to 0x6F, so that virtual key must give 0xFF. Key
    // code 0x6C belongs to the extended 0x0D below.
    same(0x60, 0x6B);
    same(0x6D, 0x6F);
    same(0x70, 0x7B);
    same(0x90, 0x91);
    // Punctuation.
    pairs({{0xBA, 0xEA}, {0xBB, 0xE7}, {0xBC, 0xEB}, {0xBD, 0xE6}, {0xBE, 0xEC}, {0xBF, 0xEF},
           {0xC0, 0xF1}, {0xDB, 0xE8}, {0xDC, 0xEE}, {0xDD, 0xE9}, {0xDE, 0xF0}});
    t[0x10D] = 0x6C;
    t[0x110] = 0xE1;
    t[0x111] = 0xE3;
    t[0x112] = 0xE5;
    // Extended, these keys keep their own code, while the plain ones map to the keypad: 0x25 gives
    // 0x64, 0x125 gives 0x25.
    same(0x121, 0x128);
    same(0x12D, 0x12E);
    // 0x16E is not among them and must give 0xFF, although plain 0x6E has a key.
    for (uint32_t i : {0x16Au, 0x16Bu, 0x16Du, 0x16Fu}) {
        t[i] = static_cast<uint8_t>(i & 0xFF);
    }
    return t;
}

// Walks all 512 indices, so an entry too many in VkToKey fails just as a missing one does.
TEST(KeyCodesTest, VkToKeyMatchesTheWholeTable) {
    const auto expected = ExpectedKeyTable();
    for (uint32_t index = 0; index < 0x200; ++index) {
        // The table's bit 8 is bit 16 in the argument of VkToKey: index 0x10D is passed as
        // 0x1000D.
        const uint32_t code = (index & 0xFF) | ((index & 0x100) ? 0x10000u : 0u);
        const auto it = expected.find(index);
        const uint8_t want = it == expected.end() ? 0xFF : it->second;
        EXPECT_EQ(KeyCodes::VkToKey(code), want) << std::hex << "index " << index;
    }
}

// Bits other than 0 to 7 and 16 must not matter: 0x0102000D has bits 17 and 24 set but not 16, so
// it gives the plain 0x0D, while 0x0001010D has bit 16 and gives 0x6C.
TEST(KeyCodesTest, VkToKeyReadsOnlyTheKeyAndTheExtendedFlag) {
    struct Case {
        uint32_t code;
        uint8_t key;
    };
    const Case cases[] = {
        {0x25, 0x64},       {0x10025, 0x25},    {0x0D, 0x0D},       {0x1000D, 0x6C},
        {0x05, 0xFF},       {0x1FF, 0xFF},      {0x6C, 0xFF},       {0x0141, 0x41},
        {0xFF000041, 0x41}, {0x0102000D, 0x0D}, {0x0001010D, 0x6C}, {0x10041, 0xFF},
        {0x10010, 0xE1},    {0x10, 0xE0},       {0x10011, 0xE3},    {0x1006F, 0x6F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCodes::VkToKey(c.code), c.key) << std::hex << c.code;
    }
}

// The argument here is a key code as VkToKey returns it, not a virtual key: ':' is listed under
// 0xEA, which VkToKey gives for 0xBA. The keypad digits 0x60 to 0x69 type nothing.
TEST(KeyCodesTest, VkToCharTypesOnlyTheListedKeys) {
    std::map<uint32_t, char> expected = {
        {0x20, ' '}, {0x6A, '*'}, {0x6B, '+'},  {0x6D, '-'}, {0x6E, '.'}, {0x6F, '/'},
        {0x98, '_'}, {0xE6, '-'}, {0xE7, '+'},  {0xE8, '['}, {0xE9, ']'}, {0xEA, ':'},
        {0xEB, ','}, {0xEC, '.'}, {0xEE, '\\'}, {0xEF, '/'}, {0xF0, '"'},
    };
    for (char c = '0'; c <= '9'; ++c) {
        expected[static_cast<uint32_t>(c)] = c;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        expected[static_cast<uint32_t>(c)] = c;
    }
    // Going past 0xFF shows that the key is not cut to a byte: 0x130 must not type '0'.
    for (uint32_t key = 0; key < 0x300; ++key) {
        // No listed key types '?', so finding it afterwards proves that a refused key left out
        // alone.
        char out = '?';
        const auto it = expected.find(key);
        if (it == expected.end()) {
            EXPECT_FALSE(KeyCodes::VkToChar(key, &out)) << std::hex << key;
            EXPECT_EQ(out, '?') << std::hex << key;
        } else {
            EXPECT_TRUE(KeyCodes::VkToChar(key, &out)) << std::hex << key;
            EXPECT_EQ(out, it->second) << std::hex << key;
        }
    }
    // A refused key must return before out is written, so null is accepted here.
    EXPECT_FALSE(KeyCodes::VkToChar(0xFFFFFFFFu, nullptr));
}

TEST(KeyCodesTest, CharToVkPassesOnlyArrowKeys) {
    for (uint32_t key = 0; key < 0x100; ++key) {
        // 0xDEAD lies outside the keys tried, so an untouched out cannot be mistaken for a passed
        // key.
        uint32_t out = 0xDEAD;
        const bool arrow = key >= 0x25 && key <= 0x28;
        EXPECT_EQ(KeyCodes::CharToVk(key, &out), arrow) << std::hex << key;
        EXPECT_EQ(out, arrow ? key : 0xDEADu) << std::hex << key;
    }
}

}  // namespace
}  // namespace common
