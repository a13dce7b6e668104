// SPDX-License-Identifier: GPL-2.0-or-later
// Menus: a tree of MenuItem (one entry), PopupMenu (an entry with an ordered list of entries and
// a native popup menu) and MenuBar (the root, shown as a window's menu bar), mirrored entry for
// entry into the native menus of the platform through a MenuMirror. Native menus are addressed
// by position only: an attached entry's position is its index in its parent's list and in the
// parent's native menu, which holds exactly the list's entries in list order.
//
// Handlers are plain functions that return true when they handled the call: op 0 is a command
// (the entry was chosen), op 1 an update (bring the entry's states up to date). A chosen entry is
// reached as Invoke(position) on its popup: the popup's own handlers run first with the position,
// then the entry's with -1. Updates run only when the program asks (RefreshAll, Refresh).
#pragma once

#include <cstdint>
#include <vector>

#include "common/strings.h"

namespace gui {

class FrameWindow;
class MenuItem;
class PopupMenu;
class TopLevelWindow;
class Widget;

// A native menu and a native window, as the platform layer hands them out.
using NativeMenu = void*;
using NativeWindow = void*;

using MenuHandler = bool (*)(MenuItem* item, int index, int op, int param);
using MenuClickHandler = bool (*)(MenuItem* item, int index);
using MenuUpdateHandler = bool (*)(MenuItem* item, int index);

inline constexpr int kMenuCommand = 0;
inline constexpr int kMenuUpdate = 1;

// The native side of the menus. Every entry is addressed by its menu and its position; calls on
// a position that does not exist change nothing.
class MenuMirror {
public:
    virtual ~MenuMirror() = default;
    // A new empty native menu: a window's menu bar (bar) or a popup, whose chosen entries are
    // given to popup->Invoke(position). Null when none can be made.
    virtual NativeMenu CreateMenu(bool bar, PopupMenu* popup) = 0;
    // Append an entry at the end; false when nothing was appended.
    virtual bool AppendItem(NativeMenu menu, const common::WideString& text) = 0;
    virtual bool AppendSeparator(NativeMenu menu) = 0;
    virtual bool AppendSubMenu(NativeMenu menu, NativeMenu subMenu,
                               const common::WideString& text) = 0;
    // The caption only; an entry of a submenu keeps its submenu.
    virtual void SetText(NativeMenu menu, int position, const common::WideString& text) = 0;
    virtual void SetEnabled(NativeMenu menu, int position, bool enabled) = 0;
    virtual void SetChecked(NativeMenu menu, int position, bool checked) = 0;
    // Removes the entry; the native submenu of a submenu entry goes with it.
    virtual void Delete(NativeMenu menu, int position) = 0;
    // Redraws the menu bar of the window.
    virtual void DrawMenuBar(NativeWindow window) = 0;
    // The popup that made the menu goes: the menu no longer reports to it, and a menu that
    // neither a window nor another menu holds is deleted.
    virtual void ReleaseMenu(NativeMenu menu) = 0;
};

// The mirror that every menu uses; null (the default) makes every native menu fail. Not owned.
void SetMenuMirror(MenuMirror* mirror);
MenuMirror* GetMenuMirror();

class MenuItem {
public:
    MenuItem() = default;
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    // Writes the entry's caption (text) and both states (either argument) into the parent's
    // native menu. Nothing for a detached entry or a separator.
    virtual void Update(bool states, bool caption);
    // Deletes the entry from the parent's native menu.
    virtual ~MenuItem();
    virtual int Count() const { return 0; }
    virtual MenuItem* GetChild(int /*index*/) const { return nullptr; }
    // Runs the update pass over the whole tree from its root.
    virtual void RefreshAll();
    // The native window that shows the tree.
    virtual NativeWindow GetWindowHandle() const;
    // The widget that shows the tree.
    virtual Widget* GetOwner() const;
    // Takes the caption again from the current UI text table (an id missing there keeps it).
    virtual void Relocalize();

    // Nothing for a separator or an equal text.
    void SetText(const common::WideString& newText);
    // The handler walk (see the top of the file); false out of range and for a separator.
    bool Dispatch(int index, int op, int param);
    void Invoke(int index);
    void Refresh(int index);
    TopLevelWindow* GetOwnerWindow() const;
    FrameWindow* GetOwnerFrame() const;

    common::WideString text;
    // The native item identifier; always 0, since entries are reached by position.
    uint32_t commandId = 0;
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
    bool subMark = false;
    bool radio = false;
    bool shown = true;
    bool separator = false;
    PopupMenu* parent = nullptr;
    // Index in the parent's list and native menu; -1 while detached.
    int position = -1;
    // For handlers: a drive number, an option value and the like.
    int value = -1;
    // The UI text id of the caption; -1 for a literal caption.
    int textId = -1;
    uintptr_t tag = 0;
    MenuHandler handler = nullptr;
    MenuClickHandler clickHandler = nullptr;
    MenuUpdateHandler updateHandler = nullptr;
};

class PopupMenu : public MenuItem {
public:
    explicit PopupMenu(NativeMenu handle = nullptr) : handle_(handle) {}
    // Deletes the entries from the last to the first and lets go of the native menu.
    ~PopupMenu() override;

    int Count() const override { return static_cast<int>(entries_.size()); }
    MenuItem* GetChild(int index) const override;
    void Relocalize() override;
    // Makes the native menu and writes the popup's own entry; null when none can be made.
    virtual NativeMenu CreateHandle();
    // Passes a change of one of the entries on to the root.
    virtual void ItemChanged(int index);

    // The native menu, made when there is none.
    NativeMenu GetHandle();
    // Appends the item (taking ownership on success); false leaves the item to the caller.
    bool AppendItem(MenuItem* item, bool isEnabled);
    MenuItem* AddItem(const common::WideString& caption, bool isEnabled);
    MenuItem* AddCheckItem(const common::WideString& caption, bool isEnabled, bool isRadio);
    PopupMenu* AddSubMenu(const common::WideString& caption, bool isEnabled, bool isCheckable,
                          bool hasSubMark);
    // The caption of a UI text id (the English text when the current table lacks it).
    MenuItem* AddItemById(int id);
    PopupMenu* AddSubMenuById(int id);
    // With onlyIfNeeded, nothing on an empty list or after a separator (null).
    MenuItem* AddSeparator(bool onlyIfNeeded);
    // Out of range does nothing.
    void RemoveItem(int index);
    void RemoveAll();
    // Removes the entries whose tag equals (match) or differs from (not match) the tag.
    void RemoveItemsByTag(uintptr_t removeTag, bool match);

    NativeMenu Handle() const { return handle_; }

protected:
    // The native menu without writing the popup's entry; null when none can be made.
    virtual NativeMenu MakeNativeMenu();
    void SetHandle(NativeMenu handle) { handle_ = handle; }

private:
    // Links a new entry at the end and attaches it; its index.
    int Link(MenuItem* item);
    // Undoes Link of the last entry after a failed native append.
    void Unlink(MenuItem* item);

    std::vector<MenuItem*> entries_;
    NativeMenu handle_ = nullptr;
};

class MenuBar : public PopupMenu {
public:
    explicit MenuBar(Widget* owner, NativeMenu handle = nullptr)
        : PopupMenu(handle), owner_(owner) {}

    NativeWindow GetWindowHandle() const override;
    Widget* GetOwner() const override { return owner_; }
    // The popup's, then redraws the bar of the redraw window.
    void Relocalize() override;
    // Redraws the bar of the attached window, then passes the change on.
    void ItemChanged(int index) override;

    // Attaches the window that shows the bar and redraws it; true.
    bool SetWindow(NativeWindow window);
    void SetRedrawWindow(NativeWindow window) { redrawWindow_ = window; }
    NativeWindow AttachedWindow() const { return window_; }
    NativeWindow RedrawWindow() const { return redrawWindow_; }

protected:
    // A bar menu, or a popup when the platform has no bar to give.
    NativeMenu MakeNativeMenu() override;

private:
    NativeWindow window_ = nullptr;
    Widget* owner_ = nullptr;
    NativeWindow redrawWindow_ = nullptr;
};

}  // namespace gui
