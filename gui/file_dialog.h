// SPDX-License-Identifier: GPL-2.0-or-later
// The file dialog: picks a file to open, or a name to save under, through the window system's
// own dialog. The platform-free part keeps the list of file types that the caller adds as
// (extension, description) pairs, the path (the initial folder before a run, the chosen file
// after a run that ended with OK) and the mode, and turns the types into the list of filters
// that the dialog offers. The Qt layer runs it (gui/qt/qt_dialog.h).
#pragma once

#include <vector>

#include "common/lists.h"
#include "common/strings.h"
#include "gui/dialog.h"

namespace gui {

// One entry of the dialog's list of file types: the text shown and its patterns, such as
// "*.img;*.ima" (';' between two patterns, "*.*" for every file).
struct FileFilter {
    common::WideString text;
    common::WideString patterns;
};

class FileDialogBase : public virtual ModalWindow {
public:
    // SetPath, then RunWithCallback(owner, callback, true).
    virtual bool ShowModalWithPath(Widget* owner, ModalCallbackFn callback,
                                   const common::PathString& path) = 0;
    // Adds a file type: the extension without its dot ("*" for every file) and its description
    // (the extension when empty); nothing for an empty extension.
    virtual void AddFilter(const common::WideString& extension,
                           const common::WideString& description) = 0;
    virtual common::PathString& GetPath() = 0;
    virtual void SetPath(const common::WideString& path) = 0;
    // SetPath, then Run.
    virtual bool RunWithPath(Widget* owner, const common::PathString& path) = 0;
    // When owner and callback are given and enable is true: Run, and the callback when that
    // returned true; false otherwise.
    virtual bool RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) = 0;
    // Shows the dialog: false (result 0, nothing shown) for an unusable owner or mode; otherwise
    // true, with result 1 and the chosen file in the path, or result 2 and the path kept.
    virtual bool Run(Widget* owner) = 0;
};

class FileDialog : public virtual FileDialogBase, public virtual Dialog {
public:
    static constexpr int32_t kModeOpen = 0;
    static constexpr int32_t kModeSave = 1;

    bool ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) override;
    bool RunModal(Widget* owner) override { return Run(owner); }
    bool ShowModalWithPath(Widget* owner, ModalCallbackFn callback,
                           const common::PathString& path) override;
    void AddFilter(const common::WideString& extension,
                   const common::WideString& description) override;
    common::PathString& GetPath() override { return path_; }
    void SetPath(const common::WideString& path) override;
    bool RunWithPath(Widget* owner, const common::PathString& path) override;
    bool RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) override;
    // Without a window system nothing runs.
    bool Run(Widget* owner) override;

    int32_t GetMode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode; }

    // The filters the dialog offers, in order. Neighbouring types of the same description form
    // one group, "Description (*.a,*.b)" with the patterns "*.a;*.b". In open mode a first
    // entry, UI text 10001 ("All Supported Files"), holds the patterns of every type but "*".
    // Without such a type the list is the single entry UI text 10000 ("All Files") " (*.*)"
    // with "*.*".
    std::vector<FileFilter> BuildFilters() const;

private:
    int32_t mode_ = kModeOpen;
    common::StringList extensions_;
    common::StringList descriptions_;
    common::PathString path_;
};

}  // namespace gui
