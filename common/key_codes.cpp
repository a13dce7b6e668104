// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/key_codes.h"

#include <array>
#include <cstddef>

namespace common {
namespace KeyCodes {

namespace {

// Indices 0 to 16Fh: a virtual key, or 100h + the virtual key for an extended-key message.
// Only 8 to 16Fh are ever looked up.
constexpr size_t kTableSize = 0x170;
constexpr size_t kFirstIndex = 0x08;
constexpr uint32_t kExtended = 0x100;

constexpr std::array<uint8_t, kTableSize> BuildKeyTable() {
    std::array<uint8_t, kTableSize> t{};
    for (auto& v : t) {
        v = kNone;
    }
    auto same = [&t](uint32_t first, uint32_t last) {
        for (uint32_t vk = first; vk <= last; ++vk) {
            t[vk] = static_cast<uint8_t>(vk);
        }
    };

    same(0x08, 0x09);     // Backspace, Tab
    same(0x0D, 0x0D);     // Enter
    t[0x0C] = kPadClear;  // Clear: keypad 5 without Num Lock
    t[0x10] = kLeftShift;
    t[0x11] = kLeftCtrl;
    t[0x12] = kLeftAlt;
    same(0x13, 0x14);  // Pause, Caps Lock
    same(0x1B, 0x1B);  // Esc
    same(0x20, 0x20);  // Space
    same(0x2C, 0x2C);  // Print Screen
    // Without the extended flag the navigation keys are the keypad's.
    t[0x21] = kPadPageUp;
    t[0x22] = kPadPageDown;
    t[0x23] = kPadEnd;
    t[0x24] = kPadHome;
    t[0x25] = kPadLeft;
    t[0x26] = kPadUp;
    t[0x27] = kPadRight;
    t[0x28] = kPadDown;
    t[0x2D] = kPad0;
    t[0x2E] = kPadDecimal;
    same(0x30, 0x39);  // digits
    same(0x41, 0x5A);  // letters
    same(0x60, 0x6B);  // keypad digits, '*', '+'; 6Ch is the keypad Enter code
    same(0x6D, 0x6F);  // keypad '-', '.', '/'
    same(0x70, 0x7B);  // F1 to F12
    same(0x90, 0x91);  // Num Lock, Scroll Lock
    // Punctuation keys.
    t[0xBA] = 0xEA;  // ';'
    t[0xBB] = 0xE7;  // '='
    t[0xBC] = 0xEB;  // ','
    t[0xBD] = 0xE6;  // '-'
    t[0xBE] = 0xEC;  // '.'
    t[0xBF] = 0xEF;  // '/'
    t[0xC0] = 0xF1;  // '`'
    t[0xDB] = 0xE8;  // '['
    t[0xDC] = 0xEE;  // backslash
    t[0xDD] = 0xE9;  // ']'
    t[0xDE] = 0xF0;  // quote

    // Extended-key messages.
    t[kExtended + 0x0D] = kPadEnter;
    t[kExtended + 0x10] = kRightShift;
    t[kExtended + 0x11] = kRightCtrl;
    t[kExtended + 0x12] = kRightAlt;
    for (uint32_t vk = 0x21; vk <= 0x28; ++vk) {  // the separate navigation block
        t[kExtended + vk] = static_cast<uint8_t>(vk);
    }
    t[kExtended + 0x2D] = kInsert;
    t[kExtended + 0x2E] = kDelete;
    for (uint32_t vk : {0x6Au, 0x6Bu, 0x6Du, 0x6Fu}) {  // keypad '*', '+', '-', '/'
        t[kExtended + vk] = static_cast<uint8_t>(vk);
    }
    return t;
}

constexpr std::array<uint8_t, kTableSize> kKeyTable = BuildKeyTable();

constexpr std::array<char, 256> BuildCharTable() {
    std::array<char, 256> t{};
    t[0x20] = ' ';
    for (int c = '0'; c <= '9'; ++c) {
        t[static_cast<size_t>(c)] = static_cast<char>(c);
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[static_cast<size_t>(c)] = static_cast<char>(c);
    }
    t[0x6A] = '*';
    t[0x6B] = '+';
    t[0x6D] = '-';
    t[0x6E] = '.';
    t[0x6F] = '/';
    t[0x98] = '_';
    // The '=', ';' and quote keys type their shifted characters.
    t[0xE6] = '-';
    t[0xE7] = '+';
    t[0xE8] = '[';
    t[0xE9] = ']';
    t[0xEA] = ':';
    t[0xEB] = ',';
    t[0xEC] = '.';
    t[0xEE] = '\\';
    t[0xEF] = '/';
    t[0xF0] = '"';
    return t;
}

constexpr std::array<char, 256> kCharTable = BuildCharTable();

}  // namespace

uint8_t VkToKey(uint32_t code) {
    const uint32_t index = (code & 0xFF) | ((code & kExtendedFlag) ? kExtended : 0);
    if (index < kFirstIndex || index >= kTableSize) {
        return kNone;
    }
    return kKeyTable[index];
}

bool VkToChar(uint32_t keyCode, char* out) {
    if (keyCode >= kCharTable.size() || kCharTable[keyCode] == 0) {
        return false;
    }
    if (out) {
        *out = kCharTable[keyCode];
    }
    return true;
}

bool CharToVk(uint32_t keyCode, uint32_t* out) {
    if (keyCode < kLeft || keyCode > kDown) {
        return false;
    }
    if (out) {
        *out = keyCode;
    }
    return true;
}

}  // namespace KeyCodes
}  // namespace common
