// SPDX-License-Identifier: GPL-2.0-or-later
// The message box: a yes-or-no question over an owner window, with a text, a caption (the
// window's title) and an icon chosen by its kind. The answer becomes the result: 1 yes, 3 no.
// The warning and error kinds tell of a failure instead: an OK button alone, result 1. The Qt
// layer shows it (gui/qt/qt_dialog.h).
#pragma once

#include "common/strings.h"
#include "gui/dialog.h"

namespace gui {

class MessageBoxDialogBase : public virtual ModalWindow {
public:
    // SetText, SetTitle, then RunWithCallback(owner, callback, true).
    virtual bool ShowMessageWithCallback(Widget* owner, ModalCallbackFn callback,
                                         const common::WideString& text,
                                         const common::WideString& caption) = 0;
    virtual common::WideString& GetText() = 0;
    virtual void SetText(const common::WideString& text) = 0;
    virtual int32_t GetKind() const = 0;
    // kKindQuestion or kKindInformation choose their icon, kKindWarning and kKindError theirs
    // with an OK button alone; any other kind shows no icon.
    virtual void SetKind(int32_t kind) = 0;
    // When owner and callback are given and enable is true: Run, and the callback when that
    // returned true; false otherwise.
    virtual bool RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) = 0;
    // Shows the box: false (result 0) for an unusable owner or when the box could not be shown;
    // otherwise true with the answer in the result.
    virtual bool Run(Widget* owner) = 0;
};

class MessageBoxDialog : public virtual MessageBoxDialogBase, public virtual Dialog {
public:
    static constexpr int32_t kKindPlain = 0;
    static constexpr int32_t kKindQuestion = 1;
    static constexpr int32_t kKindInformation = 2;
    static constexpr int32_t kKindWarning = 3;
    static constexpr int32_t kKindError = 4;

    bool ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) override;
    bool RunModal(Widget* owner) override { return Run(owner); }
    bool ShowMessageWithCallback(Widget* owner, ModalCallbackFn callback,
                                 const common::WideString& text,
                                 const common::WideString& caption) override;
    common::WideString& GetText() override { return text_; }
    void SetText(const common::WideString& text) override { text_ = text; }
    int32_t GetKind() const override { return kind_; }
    void SetKind(int32_t kind) override { kind_ = kind; }
    bool RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) override;
    // Without a window system nothing runs.
    bool Run(Widget* owner) override;

private:
    common::WideString text_;
    int32_t kind_ = kKindPlain;
};

}  // namespace gui
