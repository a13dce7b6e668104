// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/menu.h"

#include "common/locale.h"
#include "gui/widget.h"

namespace gui {
namespace {

// Keeps a tree of menu entries and repeats its changes in native menus through one shared
// MenuMirror. A native entry is addressed by its parent's handle and its position, so each entry
// list must stay in the same order as its native menu. Native menus are made when first needed.
// Commands and update requests travel down the tree through Dispatch, while ItemChanged notices
// climb to the menu bar, which redraws its window.
MenuMirror* menuMirror = nullptr;

}  // namespace

// Only stores the pointer. Menus built earlier keep the handles they got from the previous mirror.
void SetMenuMirror(MenuMirror* mirror) {
    menuMirror = mirror;
}

MenuMirror* GetMenuMirror() {
    return menuMirror;
}

// MenuItem

MenuItem::~MenuItem() {
    // Asks for Handle() and not GetHandle(), which would create a native menu just to delete an
    // entry from it. The position must still be the entry's native index at this point.
    if (parent != nullptr && position >= 0 && parent->Handle() != nullptr &&
        menuMirror != nullptr) {
        menuMirror->Delete(parent->Handle(), position);
    }
}

void MenuItem::Update(bool states, bool caption) {
    if (parent == nullptr || position < 0 || separator || (!states && !caption) ||
        menuMirror == nullptr) {
        return;
    }
    NativeMenu menu = parent->GetHandle();
    if (menu == nullptr) {
        return;
    }
    // The caption is sent only on request, but the enabled and checked states are written on every
    // update that gets this far.
    if (caption) {
        menuMirror->SetText(menu, position, text);
    }
    menuMirror->SetEnabled(menu, position, enabled);
    menuMirror->SetChecked(menu, position, checked);
    parent->ItemChanged(position);
}

void MenuItem::RefreshAll() {
    MenuItem* root = this;
    while (root->parent != nullptr) {
        root = root->parent;
    }
    if (!root->separator) {
        // Index -1 addresses the root itself, from where the update pass descends through the
        // whole tree.
        root->Dispatch(-1, kMenuUpdate, 0);
    }
}

NativeWindow MenuItem::GetWindowHandle() const {
    // An entry has no window of its own, so the question climbs from parent to parent. An entry
    // without a parent answers null.
    return parent != nullptr ? parent->GetWindowHandle() : nullptr;
}

Widget* MenuItem::GetOwner() const {
    return parent != nullptr ? parent->GetOwner() : nullptr;
}

void MenuItem::Relocalize() {
    if (textId < 0 || separator) {
        return;
    }
    const common::WideString caption = common::CLocale::GetText(textId, "");
    // An id that yields no text leaves the old caption, and an unchanged text causes no native
    // calls or redraw.
    if (caption.IsEmpty() || caption.CompareWide(text) == 0) {
        return;
    }
    text = caption;
    Update(false, true);
}

void MenuItem::SetText(const common::WideString& newText) {
    if (separator || newText.CompareWide(text) == 0) {
        return;
    }
    // Stored first because Update sends the text field. textId is kept, so a later Relocalize can
    // replace this caption.
    text = newText;
    Update(false, true);
}

// An index from 0 up names a child: this entry's handlers are asked first with that index, then
// the child's with -1. Index -1 means the entry itself, followed by all its children. A handler
// that returns true normally ends the walk. Separators never reach a handler.
bool MenuItem::Dispatch(int index, int op, int param) {
    MenuItem* item = this;
    while (item != nullptr) {
        if (item->separator || index >= item->Count()) {
            return false;
        }
        // Read before the update handler runs. With index -1, a handler that fills an empty menu
        // and returns true ends the pass, while one that returns false has its new entries visited
        // below.
        const bool hasChildren = item->Count() >= 1;
        if (op == kMenuCommand) {
            if (item->clickHandler != nullptr && item->clickHandler(item, index)) {
                return true;
            }
        } else if (op == kMenuUpdate) {
            if (item->updateHandler != nullptr && item->updateHandler(item, index) &&
                !hasChildren) {
                return true;
            }
        }
        // In an update pass the handlers of an entry with children never stop the descent.
        if (item->handler != nullptr && item->handler(item, index, op, param) &&
            !(op == kMenuUpdate && item->Count() >= 1)) {
            return true;
        }
        if (index >= 0) {
            // GetChild may give null, which ends the loop with false.
            item = item->GetChild(index);
            index = -1;
            continue;
        }
        if (item->Count() < 1) {
            return false;
        }
        bool handled = false;
        for (int i = 0; i < item->Count(); ++i) {
            if (MenuItem* child = item->GetChild(i)) {
                // Dispatch stands before the || so that every child is reached even after one has
                // handled the request.
                handled = child->Dispatch(-1, op, param) || handled;
            }
        }
        return handled;
    }
    return false;
}

void MenuItem::Invoke(int index) {
    if (!separator) {
        Dispatch(index, kMenuCommand, 0);
    }
}

void MenuItem::Refresh(int index) {
    if (!separator) {
        Dispatch(index, kMenuUpdate, 0);
    }
}

TopLevelWindow* MenuItem::GetOwnerWindow() const {
    Widget* owner = GetOwner();
    return owner != nullptr ? owner->GetTopLevelWindow() : nullptr;
}

FrameWindow* MenuItem::GetOwnerFrame() const {
    Widget* owner = GetOwner();
    return owner != nullptr ? owner->GetFrameWindow() : nullptr;
}

// PopupMenu

PopupMenu::~PopupMenu() {
    // Deleted from the last to the first, so each entry's position still matches its native entry.
    // This must come before the handle is released, because the entries' destructors use it.
    while (!entries_.empty()) {
        MenuItem* item = entries_.back();
        delete item;
        entries_.pop_back();
    }
    if (handle_ != nullptr && menuMirror != nullptr) {
        menuMirror->ReleaseMenu(handle_);
    }
    if (parent != nullptr) {
        parent->ItemChanged(position);
    }
}

MenuItem* PopupMenu::GetChild(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return entries_[static_cast<size_t>(index)];
}

void PopupMenu::Relocalize() {
    for (int i = 0; i < Count(); ++i) {
        entries_[static_cast<size_t>(i)]->Relocalize();
    }
    // The qualified call updates this menu's own caption; a plain call would recurse into this
    // method.
    MenuItem::Relocalize();
}

NativeMenu PopupMenu::MakeNativeMenu() {
    // After a failed creation handle_ stays null, so the next call tries again.
    if (handle_ == nullptr && menuMirror != nullptr) {
        handle_ = menuMirror->CreateMenu(false, this);
    }
    return handle_;
}

NativeMenu PopupMenu::CreateHandle() {
    if (MakeNativeMenu() == nullptr) {
        return nullptr;
    }
    // Refreshes this menu's own entry in its parent's menu; a menu without a parent is left as it
    // is.
    Update(true, true);
    return handle_;
}

void PopupMenu::ItemChanged(int /*index*/) {
    if (parent != nullptr) {
        // The child's index means nothing one level up, so the parent gets this menu's own
        // position.
        parent->ItemChanged(position);
    }
}

NativeMenu PopupMenu::GetHandle() {
    return handle_ != nullptr ? handle_ : CreateHandle();
}

// From here on the menu owns the item, and its destructor deletes it unless Unlink gives it back.
int PopupMenu::Link(MenuItem* item) {
    const int index = Count();
    entries_.push_back(item);
    item->parent = this;
    item->position = index;
    item->commandId = 0;
    return index;
}

void PopupMenu::Unlink(MenuItem* item) {
    // Drops the last entry whatever item is, so it may only undo the latest Link. Deleting the
    // item is left to the caller.
    entries_.pop_back();
    // Detached, so that deleting it touches no native entry.
    item->parent = nullptr;
    item->position = -1;
}

// On false the caller still owns the item.
bool PopupMenu::AppendItem(MenuItem* item, bool isEnabled) {
    if (item == nullptr) {
        return false;
    }
    Link(item);
    item->enabled = isEnabled;
    NativeMenu menu = GetHandle();
    if (menu == nullptr || !menuMirror->AppendItem(menu, item->text)) {
        Unlink(item);
        return false;
    }
    // Has to follow the native append, since before it there is no native entry at this position.
    item->Update(true, true);
    return true;
}

MenuItem* PopupMenu::AddItem(const common::WideString& caption, bool isEnabled) {
    auto* item = new MenuItem;
    item->text = caption;
    if (!AppendItem(item, isEnabled)) {
        delete item;
        return nullptr;
    }
    return item;
}

MenuItem* PopupMenu::AddCheckItem(const common::WideString& caption, bool isEnabled, bool isRadio) {
    auto* item = new MenuItem;
    item->text = caption;
    item->checkable = true;
    item->radio = isRadio;
    if (!AppendItem(item, isEnabled)) {
        delete item;
        return nullptr;
    }
    return item;
}

PopupMenu* PopupMenu::AddSubMenu(const common::WideString& caption, bool isEnabled,
                                 bool isCheckable, bool hasSubMark) {
    auto* popup = new PopupMenu;
    Link(popup);
    popup->enabled = isEnabled;
    popup->checkable = isCheckable;
    popup->subMark = hasSubMark;
    popup->text = caption;
    NativeMenu menu = GetHandle();
    // MakeNativeMenu and not GetHandle, which would also run Update on the popup while its entry
    // does not yet exist in the parent's native menu.
    NativeMenu subMenu = popup->MakeNativeMenu();
    if (menu == nullptr || subMenu == nullptr ||
        !menuMirror->AppendSubMenu(menu, subMenu, popup->text)) {
        Unlink(popup);
        delete popup;
        return nullptr;
    }
    popup->Update(true, true);
    return popup;
}

MenuItem* PopupMenu::AddItemById(int id) {
    MenuItem* item = AddItem(common::CLocale::GetText(id), true);
    if (item != nullptr) {
        // Remembered so that Relocalize can fetch the caption again.
        item->textId = id;
    }
    return item;
}

PopupMenu* PopupMenu::AddSubMenuById(int id) {
    PopupMenu* popup = AddSubMenu(common::CLocale::GetText(id), true, false, false);
    if (popup != nullptr) {
        popup->textId = id;
    }
    return popup;
}

MenuItem* PopupMenu::AddSeparator(bool onlyIfNeeded) {
    // Skips a separator at the top of the menu or directly after another one. The caller gets null
    // then, just as on failure.
    if (onlyIfNeeded && (entries_.empty() || entries_.back()->separator)) {
        return nullptr;
    }
    auto* item = new MenuItem;
    Link(item);
    NativeMenu menu = GetHandle();
    if (menu == nullptr || !menuMirror->AppendSeparator(menu)) {
        Unlink(item);
        delete item;
        return nullptr;
    }
    // From now on Update, SetText and Dispatch pass over this entry.
    item->separator = true;
    return item;
}

void PopupMenu::RemoveItem(int index) {
    if (index < 0 || index >= Count()) {
        return;
    }
    // The item's destructor deletes its native entry while its position still holds.
    delete entries_[static_cast<size_t>(index)];
    entries_.erase(entries_.begin() + index);
    // Later entries move down by one: after removing index 1 of 4, the entries at 2 and 3 get
    // positions 1 and 2. Without this, their updates would go to the wrong native entries.
    for (int i = index; i < Count(); ++i) {
        entries_[static_cast<size_t>(i)]->position = i;
    }
    ItemChanged(index);
}

void PopupMenu::RemoveAll() {
    // Taking entries from the end means that none of the remaining positions change.
    while (!entries_.empty()) {
        delete entries_.back();
        entries_.pop_back();
    }
    ItemChanged(position);
}

void PopupMenu::RemoveItemsByTag(uintptr_t removeTag, bool match) {
    // Runs backwards so that a removal shifts only entries already checked. With tags 5, 7, 5 and
    // removeTag 5, match true leaves the 7, and match false leaves both 5s.
    for (int i = Count() - 1; i >= 0; --i) {
        if ((entries_[static_cast<size_t>(i)]->tag == removeTag) == match) {
            RemoveItem(i);
        }
    }
    ItemChanged(position);
}

// MenuBar

NativeWindow MenuBar::GetWindowHandle() const {
    // The bar's own window ends the climb; without one, the parent is asked.
    return window_ != nullptr ? window_ : MenuItem::GetWindowHandle();
}

void MenuBar::Relocalize() {
    // Changed captions already redraw window_ through ItemChanged; redrawWindow_ is a separate
    // window, redrawn once at the end.
    PopupMenu::Relocalize();
    if (redrawWindow_ != nullptr && menuMirror != nullptr) {
        menuMirror->DrawMenuBar(redrawWindow_);
    }
}

void MenuBar::ItemChanged(int index) {
    if (window_ != nullptr && menuMirror != nullptr) {
        menuMirror->DrawMenuBar(window_);
    }
    PopupMenu::ItemChanged(index);
}

bool MenuBar::SetWindow(NativeWindow window) {
    window_ = window;
    // The window is remembered even before a native menu exists, and later changes redraw it. A
    // null window stops those redraws.
    if (Handle() != nullptr && window != nullptr && menuMirror != nullptr) {
        menuMirror->DrawMenuBar(window);
    }
    return true;
}

NativeMenu MenuBar::MakeNativeMenu() {
    if (Handle() == nullptr && menuMirror != nullptr) {
        NativeMenu menu = menuMirror->CreateMenu(true, this);
        // If the mirror refuses the first kind of menu, the kind that PopupMenu uses is tried.
        // When both fail the handle stays null.
        SetHandle(menu != nullptr ? menu : menuMirror->CreateMenu(false, this));
    }
    return Handle();
}

}  // namespace gui
