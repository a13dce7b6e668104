// SPDX-License-Identifier: GPL-2.0-or-later
// Modal windows on Qt. QtDialog is a plain dialog: a QDialog that is made for each run, over
// the owner's window, with the controls that were added before the run; placed centred over the
// owner and run with QDialog::exec, which blocks the owner's window meanwhile. Esc and the close
// box end it with 2, Enter with 1; EndModal ends it with any result.
//
// The file dialog and the message box run Qt's own dialogs (QFileDialog, QMessageBox), which
// place themselves over the owner; QtDialog keeps their owner, instance and result.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "gui/file_dialog.h"
#include "gui/message_box.h"
#include "gui/qt/qt_window.h"

class QApplication;

namespace gui::qt {

class QtDialog : public virtual Dialog, public QtTopLevelWindow {
public:
    // The bounds stay empty.
    QtDialog();
    // The bounds (0, 0, width, height) in pixels.
    QtDialog(int32_t width, int32_t height);
    QtDialog(int32_t x, int32_t y, int32_t width, int32_t height);
    ~QtDialog() override;

    // Binds the window of the run in progress, after moving the dialog centred over the owner
    // (placement 1), then creates the children; false outside a run.
    bool Create() override;
    // While the dialog's own run is in progress, ends it with 2 (the window goes when the run
    // has ended); otherwise destroys the window and the children.
    void Destroy() override;
    // The owner of the run in progress, null otherwise.
    Widget* GetParent() const override;
    bool OnCreate() override { return true; }
    // Stores the result and ends a run in progress.
    bool EndModal(int32_t result) override;
    // False (result 0) while running, for a null owner, an owner that is not created or has no
    // instance or window, and when the dialog cannot be created; otherwise true once the run
    // has ended, with the result.
    bool RunModal(Widget* owner) override;
    // The close box ends a run with 2.
    bool HandleEvent(QWidget* target, QEvent* event) override;
    // The owner's instance while a run is in progress.
    QApplication* GetInstance() override { return instance_; }

    // A dialog command of a control: 1 (OK) ends the run with 1, 2 (cancel) with 2; others are
    // not the dialog's (false).
    bool OnCommand(int32_t command);
    bool IsRunning() const { return !loop_.isNull(); }

protected:
    // Until the window is made, its rectangle without a frame.
    bool ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;
    void MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h) override;
    // The owner as a Qt widget that a dialog can run over, or null.
    static QtWidget* UsableOwner(Widget* owner);
    // Marks a run of dialog over owner: the owner and its instance are kept and the dialog counts
    // as visible; exec runs the dialog's loop; then the dialog is hidden again and the owner let
    // go. What exec returned.
    int RunLoop(QtWidget* owner, QDialog* dialog);

private:
    QPointer<QDialog> loop_;
    QApplication* instance_ = nullptr;
    QtWidget* owner_ = nullptr;
};

class QtFileDialog : public virtual FileDialog, public QtDialog {
public:
    QtFileDialog() = default;

    bool RunModal(Widget* owner) override { return Run(owner); }
    // A QFileDialog of Qt's own (not the desktop's) over the owner, offering the filters, in the
    // folder of the path (the path itself when it is a folder).
    bool Run(Widget* owner) override;

    // The filters in Qt's form: the text shown, then the patterns between parentheses, ' '
    // between two and "*" for "*.*"; the dialog hides the patterns.
    static QStringList NameFilters(const std::vector<FileFilter>& filters);
};

class QtMessageBoxDialog : public virtual MessageBoxDialog, public QtDialog {
public:
    QtMessageBoxDialog() = default;

    bool RunModal(Widget* owner) override { return Run(owner); }
    // A QMessageBox with Yes and No (Yes the default, Esc and the close box No) and the icon of
    // the kind; the result is 1 for yes and 3 for no. A warning or an error has an OK button
    // alone, which Esc and the close box press too: the result is 1.
    bool Run(Widget* owner) override;
    // SetText, SetTitle, then Run.
    bool ShowMessage(Widget* owner, const common::WideString& text,
                     const common::WideString& caption);
};

}  // namespace gui::qt
