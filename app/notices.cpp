// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/notices.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <string>

#include "app/command_pause.h"
#include "app/main_window.h"
#include "common/locale.h"
#include "emu/control/emulation_control.h"
#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_dialog.h"

namespace app {

common::WideString FillInText(int textId, std::initializer_list<common::WideString> values) {
    const common::WideString pattern = common::CLocale::GetText(textId);
    const char16_t* text = pattern.WStr();
    const int length = pattern.Length();
    // In one pass, so that a value holding "%2" (a path may) stays as it is.
    std::u16string out;
    for (int i = 0; i < length; ++i) {
        if (text[i] == u'%' && i + 1 < length && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const auto k = static_cast<size_t>(text[i + 1] - u'1');
            if (k < values.size()) {
                const common::WideString& value = values.begin()[k];
                out.append(value.WStr(), static_cast<size_t>(value.Length()));
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    common::WideString result;
    result.AssignW(out.c_str());
    return result;
}

common::WideString HostText(const char* text) {
    return gui::qt::FromQString(QString::fromLocal8Bit(text != nullptr ? text : ""));
}

void TellUser(MainWindow* window, int32_t kind, const common::WideString& caption,
              const common::WideString& text) {
    if (window == nullptr) {
        return;
    }
    CommandPause pause(window->core);
    gui::qt::QtMessageBoxDialog box;
    box.SetKind(kind);
    box.ShowMessage(window, text, caption);
}

void MainWindow::TellSettingsNotSaved(const common::PathString& file,
                                      const common::NarrowString& reason) {
    TellUser(this, gui::MessageBoxDialog::kKindError, common::CLocale::GetText(kTextError),
             FillInText(kTextSettingsNotSaved, {file, HostText(reason.CStr())}));
}

void MainWindow::TellMachineSettingsFailure(emu::EmulationControl* from) {
    if (from == nullptr || from->settingsFailure.IsEmpty()) {
        return;
    }
    const common::PathString file = from->settingsFile;
    const common::NarrowString reason = from->settingsFailure;
    from->settingsFile.Clear();
    from->settingsFailure.Clear();
    TellSettingsNotSaved(file, reason);
}

void MainWindow::TellSoundFailure() {
    common::NarrowString output;
    common::NarrowString reason;
    // A machine that stopped at once (a ROM file missing) does not run without sound: its
    // output's failure is left for a start that runs.
    if (core == nullptr || !core->running || !core->TakeSoundFailure(output, reason)) {
        return;
    }
    common::NarrowString told = output;
    told.Append("\n");
    told.Append(reason.CStr());
    if (told.CompareNarrow(soundFailureTold) == 0 || NativeWindow() == nullptr) {
        return;
    }
    soundFailureTold = told;
    const common::WideString text =
        FillInText(kTextSoundFailed, {HostText(output.CStr()), HostText(reason.CStr())});
    // Out of the timer's call: the box runs an event loop of its own.
    QMetaObject::invokeMethod(
        NativeWindow(),
        [this, text] {
            if (core == nullptr || !core->running) {
                // It stopped meanwhile: the box would be wrong, and the next failure is told.
                soundFailureTold.Clear();
                return;
            }
            TellUser(this, gui::MessageBoxDialog::kKindWarning,
                     common::CLocale::GetText(kTextSoundMenu), text);
        },
        Qt::QueuedConnection);
}

}  // namespace app
