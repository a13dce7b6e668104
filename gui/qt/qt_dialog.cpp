// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "gui/qt/qt_convert.h"

namespace gui::qt {
namespace {

// QDialog::done's code for a result: 1 and 2 as they are, anything else FFFFh (the result
// itself is kept by the dialog object).
int LoopCode(int32_t result) {
    return result == kResultOk || result == kResultCancel ? result : 0xFFFF;
}

// The window of a plain dialog: OK, cancel and Enter go to the toolkit object as commands.
class DialogWindow : public QDialog {
public:
    DialogWindow(QtDialog* dialog, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
          dialog_(dialog) {}

    void accept() override { dialog_->OnCommand(kResultOk); }
    void reject() override { dialog_->OnCommand(kResultCancel); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain =
            event->modifiers() == Qt::NoModifier ||
            (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
        if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    QtDialog* dialog_;
};

}  // namespace

// QtDialog

QtDialog::QtDialog() = default;

QtDialog::QtDialog(int32_t width, int32_t height) : QtDialog(0, 0, width, height) {}

QtDialog::QtDialog(int32_t x, int32_t y, int32_t width, int32_t height) {
    SetBounds(x, y, width, height, kUnitPixels);
}

QtDialog::~QtDialog() {
    SuppressEvents();
}

QtWidget* QtDialog::UsableOwner(Widget* owner) {
    auto* widget = dynamic_cast<QtWidget*>(owner);
    if (widget == nullptr || !widget->IsCreated() || widget->GetInstance() == nullptr ||
        widget->NativeWindow() == nullptr) {
        return nullptr;
    }
    return widget;
}

int QtDialog::RunLoop(QtWidget* owner, QDialog* dialog) {
    owner_ = owner;
    instance_ = owner->GetInstance();
    auto [x, y, w, h] = BoundsOf(*this);
    StoreGeometry(x, y, w, h, true);
    loop_ = dialog;
    const int code = dialog->exec();
    loop_ = nullptr;
    GetBounds(x, y, w, h);
    StoreGeometry(x, y, w, h, false);
    owner_ = nullptr;
    instance_ = nullptr;
    return code;
}

bool QtDialog::RunModal(Widget* owner) {
    SetResult(kResultNone);
    QtWidget* qtOwner = UsableOwner(owner);
    if (IsRunning() || NativeWindow() != nullptr || qtOwner == nullptr) {
        return false;
    }
    QPointer<QDialog> window = new DialogWindow(this, qtOwner->NativeWindow());
    // Only the owner's window is blocked, as a dialog box disables its owner.
    window->setWindowModality(Qt::WindowModal);
    SetNativeWindow(window);

    // The dialog is made visible when it is bound, so it counts as visible from here.
    auto [x, y, w, h] = BoundsOf(*this);
    StoreGeometry(x, y, w, h, true);
    owner_ = qtOwner;
    instance_ = qtOwner->GetInstance();
    if (!Create()) {
        // A dialog that cannot be made never runs.
        Destroy();
        delete window.data();
        GetBounds(x, y, w, h);
        StoreGeometry(x, y, w, h, false);
        SetResult(kResultNone);
        return false;
    }
    if (window != nullptr) {
        RunLoop(qtOwner, window);
    }
    Destroy();
    return true;
}

bool QtDialog::Create() {
    if (IsCreated()) {
        return true;
    }
    if (GetPlacement() == kPlacementCentred && owner_ != nullptr && owner_->IsCreated()) {
        auto [ox, oy, ow, oh] = BoundsOf(*owner_);
        if (dynamic_cast<TopLevelWindow*>(owner_) == nullptr) {
            const QPoint origin = owner_->NativeWindow()->mapToGlobal(QPoint(0, 0));
            ox = origin.x();
            oy = origin.y();
        }
        auto [x, y, w, h] = BoundsOf(*this);
        Move(ox + (ow - w) / 2, oy + (oh - h) / 2);
    }
    auto [x, y, w, h] = BoundsOf(*this);
    if (!QtTopLevelWindow::Create()) {
        return false;
    }
    // The bounds hold the frame, whose border is known once the window is shown.
    SetBounds(x, y, w, h, kUnitPixels);
    return true;
}

void QtDialog::Destroy() {
    if (QWidget* window = NativeWindow(); window != nullptr && loop_ == window) {
        QDialog* dialog = loop_;
        loop_ = nullptr;
        dialog->done(kResultCancel);
        return;
    }
    QtTopLevelWindow::Destroy();
    if (!IsRunning()) {
        owner_ = nullptr;
        instance_ = nullptr;
    }
}

bool QtDialog::ReadWindowRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    QWidget* window = NativeWindow();
    if (window == nullptr || window->testAttribute(Qt::WA_WState_Created)) {
        return QtTopLevelWindow::ReadWindowRect(x, y, w, h);
    }
    // Before the window is made its frame is unknown (and Qt reports it a pixel short).
    FromQRect(window->geometry(), x, y, w, h);
    return true;
}

void QtDialog::MoveWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
    QWidget* window = NativeWindow();
    if (window == nullptr || window->testAttribute(Qt::WA_WState_Created)) {
        QtTopLevelWindow::MoveWindow(x, y, w, h);
        return;
    }
    window->setGeometry(x, y, w, h);
}

Widget* QtDialog::GetParent() const {
    return owner_;
}

bool QtDialog::EndModal(int32_t result) {
    Dialog::EndModal(result);
    if (loop_ != nullptr) {
        loop_->done(LoopCode(result));
    }
    return true;
}

bool QtDialog::OnCommand(int32_t command) {
    if (command != kResultOk && command != kResultCancel) {
        return false;
    }
    EndModal(command);
    return true;
}

bool QtDialog::HandleEvent(QWidget* target, QEvent* event) {
    if (event->type() == QEvent::Close && target == NativeWindow()) {
        event->ignore();
        if (IsRunning()) {
            OnCommand(kResultCancel);
        }
        return true;
    }
    return QtTopLevelWindow::HandleEvent(target, event);
}

}  // namespace gui::qt
