// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/message_box.h"

namespace gui {

bool MessageBoxDialog::ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) {
    return RunWithCallback(owner, callback, enable);
}

bool MessageBoxDialog::ShowMessageWithCallback(Widget* owner, ModalCallbackFn callback,
                                               const common::WideString& text,
                                               const common::WideString& caption) {
    // Set before the run, because Run receives only the owner; the text stays stored for a later
    // ShowModal.
    SetText(text);
    SetTitle(caption);
    return RunWithCallback(owner, callback, true);
}

bool MessageBoxDialog::RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) {
    // Run is virtual, so an override in a derived class is what gets called here.
    return RunThenCall(owner, callback, enable, [&] { return Run(owner); });
}

bool MessageBoxDialog::Run(Widget* /*owner*/) {
    // Replaces any earlier answer, so a false return leaves no stale result.
    SetResult(kResultNone);
    return false;
}

}  // namespace gui
