// SPDX-License-Identifier: GPL-2.0-or-later
// Failures told to the user: a message box with an OK button over the main window, in the
// current language, with the file, drive or output and the reason filled into the text.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/strings.h"
#include "gui/message_box.h"

namespace app {

class MainWindow;

// UI texts of the program's messages.
inline constexpr int kTextSoundMenu = 18;
inline constexpr int kTextLoadFromFile = 30;
inline constexpr int kTextError = 20000;
inline constexpr int kTextSoundFailed = 20001;
inline constexpr int kTextImageRefused = 20002;
inline constexpr int kTextNoSuchFile = 20003;
inline constexpr int kTextReadDenied = 20004;
inline constexpr int kTextIsFolder = 20005;
inline constexpr int kTextNotRegular = 20006;
inline constexpr int kTextCannotOpen = 20007;
inline constexpr int kTextNoGeometry = 20008;
inline constexpr int kTextStateNotSaved = 20009;
inline constexpr int kTextStateNotLoaded = 20010;
inline constexpr int kTextSettingsNotSaved = 20011;
inline constexpr int kTextHeldByDrive = 20012;

// The UI text textId with %1, %2, ... replaced by the values in order.
common::WideString FillInText(int textId, std::initializer_list<common::WideString> values);
// A text of the host (a path, the system's reason) in its own encoding.
common::WideString HostText(const char* text);

// Shows the box (a warning or an error kind of gui::MessageBoxDialog) and waits for OK. A
// machine that runs unpaused is held while it is open.
void TellUser(MainWindow* window, int32_t kind, const common::WideString& caption,
              const common::WideString& text);

}  // namespace app
