// SPDX-License-Identifier: GPL-2.0-or-later
// The peripheral interface and the XT keyboard wired as a PC/XT machine wires them: ports
// 60h-63h through the PPI, port 60h answering the keyboard's oldest code, port 61h bit 7
// acknowledging it and bits 0 and 1 driving the timer gate and the speaker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/core/port_map.h"
#include "emu/devices/device_test_support.h"
#include "emu/devices/ppi8255.h"
#include "emu/devices/xt_keyboard.h"

namespace emu {
namespace {

using Lines = std::vector<std::string>;

constexpr uint8_t kSwitches = 0x5C;

// The system-port side of a PC/XT machine.
class XtBoard : public test::BoardMachine {
public:
    XtBoard() {
        ppi = new Ppi8255;
        AddDevice(ppi, nullptr, nullptr);
        keyboard = new XtKeyboard;
        AddDevice(keyboard, nullptr, nullptr);
        EXPECT_TRUE(ppi->ConnectPorts(this, &XtBoard::ReadSystemPort, &XtBoard::WriteSystemPort,
                                      0x60, true, true, true));
        EXPECT_TRUE(keyboard->ConnectIrq(1, true, true));
        EXPECT_TRUE(keyboard->EnableNumpadMouse(true));
    }

    static bool ReadSystemPort(void* context, uint32_t port, uint32_t /*size*/, void* value,
                               uint8_t quiet) {
        auto* self = static_cast<XtBoard*>(context);
        auto* byte = static_cast<uint8_t*>(value);
        if (port == 0x60) {
            *byte = (self->ppi->regB & 0x80) == 0
                        ? static_cast<uint8_t>(self->keyboard->ReadKey(quiet != 0))
                        : kSwitches;
        } else if (port == 0x62) {
            *byte = kSwitches & 0x0F;
        }
        return true;
    }
    static bool WriteSystemPort(void* context, uint32_t port, uint32_t /*size*/,
                                const void* value) {
        auto* self = static_cast<XtBoard*>(context);
        const uint8_t byte = *static_cast<const uint8_t*>(value);
        if (port != 0x61) {
            return true;
        }
        if ((byte & 0x80) != 0 && !self->keyboard->ProcessKey()) {
            return true;
        }
        self->gateWrites.push_back(byte & 1);
        self->speakerWrites.push_back((byte >> 1) & 1);
        return true;
    }

    void Out(uint32_t port, uint8_t value) { ports->WriteByte(port, value); }
    uint8_t In(uint32_t port) {
        uint8_t retry = 0;
        return ports->ReadByte(port, 0, &retry);
    }

    Ppi8255* ppi = nullptr;
    XtKeyboard* keyboard = nullptr;
    std::vector<int> gateWrites;
    std::vector<int> speakerWrites;
};

TEST(XtBoardTest, PortSixtyReadsEachCodeUntilItIsAcknowledged) {
    XtBoard board;
    ASSERT_TRUE(board.StartAt());
    board.ForwardKey(0x41, true);
    EXPECT_TRUE(board.pic->IsPending(1));
    board.ForwardKey(0x41, false);
    EXPECT_EQ(board.In(0x60), 0x1E);
    EXPECT_EQ(board.In(0x60), 0x1E);
    board.Out(0x61, 0x80);
    board.Out(0x61, 0x00);
    EXPECT_EQ(board.In(0x60), 0x9E);
    board.Out(0x61, 0x80);
    board.Out(0x61, 0x00);
    EXPECT_EQ(board.In(0x60), 0xFF);
    // With bit 7 set port 60h reads the switches; port 62h their nibble.
    board.Out(0x61, 0x80);
    EXPECT_EQ(board.In(0x60), kSwitches);
    EXPECT_EQ(board.In(0x62), kSwitches & 0x0F);
}

TEST(XtBoardTest, ABreakOnTheAcknowledgeKeepsTheSpeakerBits) {
    XtBoard board;
    ASSERT_TRUE(board.StartAt());
    board.keyboard->KeyEvent(0x41, true);
    board.keyboard->KeyEvent(0x41, false);
    board.keyboard->BreakProcessKey = true;
    board.BreakAlways();
    board.Out(0x61, 0x83);
    // One code acknowledged, and the rest of the write reached the timer gate and speaker.
    EXPECT_EQ(board.keyboard->QueuedCount(), 1);
    EXPECT_EQ(board.gateWrites, (std::vector<int>{1}));
    EXPECT_EQ(board.speakerWrites, (std::vector<int>{1}));
    board.keyboard->BreakProcessKey = false;
    board.Out(0x61, 0x03);
    EXPECT_EQ(board.In(0x60), 0x9E);
    EXPECT_EQ(board.TakeLines(), (Lines{"[KBC BREAK] Process key 1Eh from buffer (size 1/16)"}));
}

}  // namespace
}  // namespace emu
