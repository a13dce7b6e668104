// SPDX-License-Identifier: GPL-2.0-or-later
// The program's key codes: one byte per key that keeps the Windows virtual-key numbers of most
// keys but tells the keypad, the left and right modifiers and the punctuation keys apart, so
// that the emulated keyboard can give each its own scan code. FFh is no key.
#pragma once

#include <cstdint>

namespace common {
namespace KeyCodes {

// Key codes the tables and the line editor name.
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kSpace = 0x20;
inline constexpr uint8_t kPageUp = 0x21;
inline constexpr uint8_t kPageDown = 0x22;
inline constexpr uint8_t kEnd = 0x23;
inline constexpr uint8_t kHome = 0x24;
inline constexpr uint8_t kLeft = 0x25;
inline constexpr uint8_t kUp = 0x26;
inline constexpr uint8_t kRight = 0x27;
inline constexpr uint8_t kDown = 0x28;
inline constexpr uint8_t kInsert = 0x2D;
inline constexpr uint8_t kDelete = 0x2E;
inline constexpr uint8_t kPad0 = 0x60;  // keypad digits 0 to 9: 60h to 69h
inline constexpr uint8_t kPadEnd = 0x61;
inline constexpr uint8_t kPadDown = 0x62;
inline constexpr uint8_t kPadPageDown = 0x63;
inline constexpr uint8_t kPadLeft = 0x64;
inline constexpr uint8_t kPadClear = 0x65;
inline constexpr uint8_t kPadRight = 0x66;
inline constexpr uint8_t kPadHome = 0x67;
inline constexpr uint8_t kPadUp = 0x68;
inline constexpr uint8_t kPadPageUp = 0x69;
inline constexpr uint8_t kPadEnter = 0x6C;
inline constexpr uint8_t kPadDecimal = 0x6E;
inline constexpr uint8_t kLeftShift = 0xE0;
inline constexpr uint8_t kRightShift = 0xE1;
inline constexpr uint8_t kLeftCtrl = 0xE2;
inline constexpr uint8_t kRightCtrl = 0xE3;
inline constexpr uint8_t kLeftAlt = 0xE4;
inline constexpr uint8_t kRightAlt = 0xE5;
inline constexpr uint8_t kNone = 0xFF;

// Bit of the VkToKey argument that marks a key message with the extended-key flag.
inline constexpr uint32_t kExtendedFlag = 0x10000;

// Virtual key (bits 0 to 7) with the extended-key flag (bit 16) to key code; kNone for keys
// that the table does not hold. Every other bit of code is ignored.
uint8_t VkToKey(uint32_t code);

// The character the key types in the text console (letters in upper case whatever the Shift
// state); false, with out unchanged, for a key that types nothing.
bool VkToChar(uint32_t keyCode, char* out);

// True for the four arrow keys (25h to 28h), passing the code through; false otherwise.
bool CharToVk(uint32_t keyCode, uint32_t* out);

}  // namespace KeyCodes
}  // namespace common
