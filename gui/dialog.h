// SPDX-License-Identifier: GPL-2.0-or-later
// Modal windows: a top-level window that runs its own event loop over an owner window, which is
// disabled meanwhile, and ends with a result (gui::ModalResult: 1 OK or yes, 2 cancel, 3 no, 0
// nothing chosen, or a caller's own value). Dialog is the platform-free part of every modal
// window: the placement and the result of the last run. The plain dialog, the file dialog and
// the message box of the Qt layer build on it (gui/qt/qt_dialog.h).
#pragma once

#include <cstdint>

#include "gui/widget_base.h"

namespace gui {

// Called with the modal window after a run that ended normally.
using ModalCallbackFn = void (*)(Widget* dialog);

class ModalWindow : public virtual TopLevelWindow {
public:
    // When owner and callback are given and enable is true: RunModal, and the callback when
    // that returned true. What RunModal returned; false otherwise.
    virtual bool ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) = 0;
    // Ends a running window with the result; the result is kept in any case. True.
    virtual bool EndModal(int32_t result) = 0;
    // The result of the last run.
    virtual int32_t GetResult() const = 0;
    // 1: centred over the owner.
    virtual int32_t GetPlacement() const = 0;
    // Shows the window modally over the owner and returns when it has ended: true when it ran
    // and ended normally; the choice is in GetResult.
    virtual bool RunModal(Widget* owner) = 0;
};

class Dialog : public virtual ModalWindow, public virtual TopLevelWindowBase {
public:
    static constexpr int32_t kPlacementCentred = 1;

    bool IsModal() const override { return true; }
    bool ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) override;
    bool EndModal(int32_t result) override;
    int32_t GetResult() const override { return result_; }
    int32_t GetPlacement() const override { return placement_; }
    // Without a window system nothing runs.
    bool RunModal(Widget* owner) override;

protected:
    void SetResult(int32_t result) { result_ = result; }
    // When owner and callback are given and enable is true: run(), and callback(this) when that
    // returned true. What run() returned; false otherwise.
    template <typename RunFn>
    bool RunThenCall(Widget* owner, ModalCallbackFn callback, bool enable, RunFn run) {
        if (owner == nullptr || callback == nullptr || !enable || !run()) {
            return false;
        }
        callback(this);
        return true;
    }

private:
    int32_t placement_ = kPlacementCentred;
    int32_t result_ = kResultNone;
};

}  // namespace gui
