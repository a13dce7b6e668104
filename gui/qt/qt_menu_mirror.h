// SPDX-License-Identifier: GPL-2.0-or-later
// The toolkit's menus as Qt menus: a bar is a QMenuBar, a popup a QMenu, an entry a QAction at
// the entry's position. A chosen action is handed back to its popup's Invoke by position once
// Qt is done with the click; Qt's own toggling of a checkable action is undone first, since the
// entry's handlers decide its check mark. Every "&" of a caption shows as itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <unordered_map>

#include "gui/menu.h"

class QAction;

namespace gui::qt {

class QtMenuMirror : public MenuMirror {
public:
    QtMenuMirror() = default;
    QtMenuMirror(const QtMenuMirror&) = delete;
    QtMenuMirror& operator=(const QtMenuMirror&) = delete;
    ~QtMenuMirror() override;

    NativeMenu CreateMenu(bool bar, PopupMenu* popup) override;
    bool AppendItem(NativeMenu menu, const common::WideString& text) override;
    bool AppendSeparator(NativeMenu menu) override;
    bool AppendSubMenu(NativeMenu menu, NativeMenu subMenu,
                       const common::WideString& text) override;
    void SetText(NativeMenu menu, int position, const common::WideString& text) override;
    void SetEnabled(NativeMenu menu, int position, bool enabled) override;
    void SetChecked(NativeMenu menu, int position, bool checked) override;
    void Delete(NativeMenu menu, int position) override;
    void DrawMenuBar(NativeWindow window) override;
    void ReleaseMenu(NativeMenu menu) override;

    // The action of the entry at the position of a live menu, or null.
    QAction* ActionAt(NativeMenu menu, int position) const;

private:
    struct Menu {
        QPointer<QWidget> widget;
        PopupMenu* popup = nullptr;
    };

    // The menu's widget while it exists and is known.
    QWidget* Live(NativeMenu menu) const;
    void Triggered(NativeMenu menu, QAction* action);

    std::unordered_map<NativeMenu, Menu> menus_;
};

}  // namespace gui::qt
