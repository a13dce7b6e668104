// SPDX-License-Identifier: GPL-2.0-or-later
// The file dialog and the message box: Qt's own dialogs run over the owner's window.
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_dialog.h"

namespace gui::qt {

// QtFileDialog

QStringList QtFileDialog::NameFilters(const std::vector<FileFilter>& filters) {
    // Builds one Qt filter string per entry, because Qt reads the patterns from between the
    // parentheses, separated by spaces. The text "Images" with patterns "*.img;*.*" becomes
    // "Images (*.img *)"; empty pieces between semicolons are dropped.
    QStringList names;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const QString& pattern : ToQString(filter.patterns).split(u';', Qt::SkipEmptyParts)) {
            // As a wildcard "*.*" asks for a dot in the name, while "*" also takes names without
            // one.
            patterns.append(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
        }
        names.append(ToQString(filter.text) + QStringLiteral(" (") + patterns.join(u' ') +
                     QStringLiteral(")"));
    }
    return names;
}

bool QtFileDialog::Run(Widget* owner) {
    // The result is cleared before the checks, so a refused run does not leave the answer of an
    // earlier one.
    SetResult(kResultNone);
    QtWidget* qtOwner = UsableOwner(owner);
    if (qtOwner == nullptr || IsRunning() || (GetMode() != kModeOpen && GetMode() != kModeSave)) {
        return false;
    }
    // The dialog is a child of the owner's window and goes with it if that window is deleted
    // during the loop; the QPointer then reads null.
    QPointer<QFileDialog> dialog = new QFileDialog(qtOwner->NativeWindow());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(NameFilters(BuildFilters()));
    if (GetMode() == kModeOpen) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    }
    // The dialog opens in the folder of the path, or in the path when that is a folder.
    if (!GetPath().IsEmpty()) {
        // A path that is no existing folder loses its last part: /disks/a.img opens /disks,
        // whether or not the file exists.
        const QFileInfo place(ToQString(GetPath()));
        dialog->setDirectory(place.isDir() ? place.absoluteFilePath() : place.absolutePath());
    }

    const int code = RunLoop(qtOwner, dialog);
    // The dialog went away during the loop. It did run, so the call succeeds and counts as
    // cancelled; there is nothing left to read or delete.
    if (dialog == nullptr) {
        SetResult(kResultCancel);
        return true;
    }
    const QStringList chosen = dialog->selectedFiles();
    // The stored path changes only on acceptance, so after a cancel it still holds what the caller
    // set.
    if (code == QDialog::Accepted && !chosen.isEmpty()) {
        SetPath(FromQString(chosen.first()));
        SetResult(kResultOk);
    } else {
        SetResult(kResultCancel);
    }
    // Without this each run would leave a hidden child on the owner's window until that window
    // goes.
    delete dialog.data();
    return true;
}

// QtMessageBoxDialog

bool QtMessageBoxDialog::Run(Widget* owner) {
    SetResult(kResultNone);
    QtWidget* qtOwner = UsableOwner(owner);
    if (qtOwner == nullptr || IsRunning()) {
        return false;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Warnings and errors are notices with a single OK button; the other kinds ask Yes or No.
    bool notice = false;
    switch (GetKind()) {
        case kKindQuestion:
            icon = QMessageBox::Question;
            break;
        case kKindInformation:
            icon = QMessageBox::Information;
            break;
        case kKindWarning:
            icon = QMessageBox::Warning;
            notice = true;
            break;
        case kKindError:
            icon = QMessageBox::Critical;
            notice = true;
            break;
        default:
            break;
    }
    QPointer<QMessageBox> box = new QMessageBox(
        icon, ToQString(GetTitle()), ToQString(MessageBoxDialog::GetText()),
        notice ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No, qtOwner->NativeWindow());
    // Messages name files, and a name may look like markup: the text is shown as written.
    box->setTextFormat(Qt::PlainText);
    if (notice) {
        // The escape button is what Escape or closing the box stands for, so a notice dismissed
        // that way ends as kResultOk and a question as kResultNo.
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    } else {
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    }

    RunLoop(qtOwner, box);
    // The result stays as it is: kResultNone, unless something set it while the loop ran.
    if (box == nullptr) {
        return true;
    }
    // A box that EndModal closed keeps the result given there.
    switch (box->standardButton(box->clickedButton())) {
        // Yes and OK share one result, so a caller tests for kResultOk whichever buttons the kind
        // brought.
        case QMessageBox::Yes:
        case QMessageBox::Ok:
            SetResult(kResultOk);
            break;
        case QMessageBox::No:
            SetResult(kResultNo);
            break;
        default:
            break;
    }
    delete box.data();
    return true;
}

bool QtMessageBoxDialog::ShowMessage(Widget* owner, const common::WideString& text,
                                     const common::WideString& caption) {
    // The kind is not an argument: icon and buttons follow the kind set before this call.
    SetText(text);
    SetTitle(caption);
    return Run(owner);
}

}  // namespace gui::qt
