// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/qt/qt_menu_mirror.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "gui/qt/qt_convert.h"

namespace gui::qt {
namespace {

// Mirrors the program's menus as Qt menu widgets and hands chosen entries back to their PopupMenu
// by position. CreateMenu makes a widget without a parent and records it in menus_ under a handle
// taken from its address; the entry calls find it again through Live, so for an unknown, released
// or destroyed menu they do nothing or return false. An entry is known only by its index in the
// widget's action list, so entries must stand in the same order as the popup's children. Caption
// doubles each "&", which Qt would otherwise take as a mnemonic mark: "A&B" becomes "A&&B".
QString Caption(const common::WideString& text) {
    return ToQString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

QtMenuMirror::~QtMenuMirror() {
    for (auto& [handle, menu] : menus_) {
        // A widget with a parent is deleted by that parent, so only the others are deleted here.
        // Deleting a menu also destroys the submenus attached to it; their QPointers turn null,
        // and the loop skips them when it gets there.
        if (menu.widget != nullptr && menu.widget->parent() == nullptr) {
            delete menu.widget.data();
        }
    }
}

QWidget* QtMenuMirror::Live(NativeMenu menu) const {
    const auto it = menus_.find(menu);
    // Null also for a known handle whose widget Qt has destroyed, since the QPointer clears
    // itself.
    return it != menus_.end() ? it->second.widget.data() : nullptr;
}

QAction* QtMenuMirror::ActionAt(NativeMenu menu, int position) const {
    QWidget* widget = Live(menu);
    if (widget == nullptr || position < 0 || position >= widget->actions().size()) {
        return nullptr;
    }
    return widget->actions().at(position);
}

NativeMenu QtMenuMirror::CreateMenu(bool bar, PopupMenu* popup) {
    QWidget* widget = nullptr;
    if (bar) {
        auto* menuBar = new QMenuBar;
        QObject::connect(menuBar, &QMenuBar::triggered,
                         [this, menuBar](QAction* action) { Triggered(menuBar, action); });
        widget = menuBar;
    } else {
        auto* menu = new QMenu;
        QObject::connect(menu, &QMenu::triggered,
                         [this, menu](QAction* action) { Triggered(menu, action); });
        widget = menu;
    }
    NativeMenu handle = static_cast<QWidget*>(widget);
    menus_[handle] = Menu{widget, popup};
    return handle;
}

void QtMenuMirror::Triggered(NativeMenu menu, QAction* action) {
    QWidget* widget = Live(menu);
    // A menu hears the actions of its submenus as well; only its own entries are its.
    const int position =
        widget != nullptr ? static_cast<int>(widget->actions().indexOf(action)) : -1;
    const auto it = menus_.find(menu);
    if (position < 0 || it == menus_.end() || it->second.popup == nullptr) {
        return;
    }
    if (const MenuItem* item = it->second.popup->GetChild(position)) {
        action->setChecked(item->checked);
    }
    // The command runs once Qt has finished with the click, as a posted menu command would, so
    // that it may change or delete the menu.
    QTimer::singleShot(0, [this, menu, position] {
        // Looked up afresh, as the menu may have been released or its widget destroyed since the
        // click. The position is still the one found at the click.
        const auto entry = menus_.find(menu);
        if (entry != menus_.end() && entry->second.widget != nullptr &&
            entry->second.popup != nullptr) {
            entry->second.popup->Invoke(position);
        }
    });
}

bool QtMenuMirror::AppendItem(NativeMenu menu, const common::WideString& text) {
    QWidget* widget = Live(menu);
    if (widget == nullptr) {
        return false;
    }
    // The widget is made the action's parent so that it deletes the action with itself; addAction
    // alone takes no ownership.
    widget->addAction(new QAction(Caption(text), widget));
    return true;
}

bool QtMenuMirror::AppendSeparator(NativeMenu menu) {
    QWidget* widget = Live(menu);
    if (widget == nullptr) {
        return false;
    }
    auto* separator = new QAction(widget);
    separator->setSeparator(true);
    widget->addAction(separator);
    return true;
}

bool QtMenuMirror::AppendSubMenu(NativeMenu menu, NativeMenu subMenu,
                                 const common::WideString& text) {
    QWidget* widget = Live(menu);
    // Only a popup can be attached: the cast gives null for a menu bar as well as for a dead
    // handle.
    auto* sub = qobject_cast<QMenu*>(Live(subMenu));
    if (widget == nullptr || sub == nullptr) {
        return false;
    }
    // The parent menu owns the submenu, which stays a popup.
    sub->setParent(widget, sub->windowFlags());
    sub->setTitle(Caption(text));
    // The submenu's own action takes a place in the parent's list, so it counts as one position
    // like any other entry.
    widget->addAction(sub->menuAction());
    return true;
}

void QtMenuMirror::SetText(NativeMenu menu, int position, const common::WideString& text) {
    if (QAction* action = ActionAt(menu, position)) {
        action->setText(Caption(text));
    }
}

void QtMenuMirror::SetEnabled(NativeMenu menu, int position, bool enabled) {
    if (QAction* action = ActionAt(menu, position)) {
        action->setEnabled(enabled);
    }
}

void QtMenuMirror::SetChecked(NativeMenu menu, int position, bool checked) {
    // Only a checked entry shows a mark.
    if (QAction* action = ActionAt(menu, position)) {
        // An unchecked entry is made uncheckable too, which leaves Qt nothing to toggle when it is
        // clicked.
        action->setCheckable(checked);
        action->setChecked(checked);
    }
}

void QtMenuMirror::Delete(NativeMenu menu, int position) {
    QAction* action = ActionAt(menu, position);
    if (action == nullptr) {
        return;
    }
    // Either deletion takes the action out of the widget's list, so later entries move down: after
    // position 1 of three is deleted, the former 2 answers at 1. A deleted submenu keeps its
    // record in menus_, with a null widget, until ReleaseMenu.
    if (QMenu* sub = action->menu<QMenu*>()) {
        delete sub;  // its action goes with it
    } else {
        delete action;
    }
}

void QtMenuMirror::DrawMenuBar(NativeWindow window) {
    auto* widget = static_cast<QWidget*>(window);
    // A null window, one that is no QMainWindow, or one without a menu widget is passed over.
    if (auto* frame = qobject_cast<QMainWindow*>(widget)) {
        if (QWidget* bar = frame->menuWidget()) {
            bar->update();
        }
    }
}

void QtMenuMirror::ReleaseMenu(NativeMenu menu) {
    const auto it = menus_.find(menu);
    if (it == menus_.end()) {
        return;
    }
    QWidget* widget = it->second.widget.data();
    menus_.erase(it);
    // A menu that has been given a parent loses only its record; its widget stays with the parent.
    // Clicks in it then find no record in Triggered and are dropped.
    if (widget != nullptr && widget->parent() == nullptr) {
        delete widget;
    }
}

}  // namespace gui::qt
