// SPDX-License-Identifier: GPL-2.0-or-later
// UI string tables. A table answers the text of a numeric UI text id; the program registers its
// tables by index (0 English, 1 Russian) and selects one of them as the current language.
// Slot 0 answers with the built-in English table until the program registers a table there.
// The ids: 0 to 109 the menus, captions and questions; 10000 and up the window toolkit's own;
// 20000 and up the program's messages (failures told in a message box).
//
// Any thread may ask for texts while the language menu switches the current table: the tables
// themselves never change, and the slots and the current index are atomics.
#pragma once

#include "common/strings.h"

namespace common {

class CLocale {
public:
    static constexpr int kTableCount = 2;
    static constexpr int kEnglish = 0;
    static constexpr int kRussian = 1;

    CLocale() = default;
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    virtual ~CLocale() = default;

    // The text of id in this table; false (out unchanged) for an id the table lacks. The base
    // table holds no texts.
    virtual bool LookUp(int id, WideString* out) const;

    // The text of id: from the current table (slot 0 when the current slot is empty); when that
    // table lacks the id, the fallback when one is given, else the English text of slot 0, else
    // an empty text.
    static WideString GetText(int id, const char* fallback = nullptr);

    // Puts table into slot index when the index is 0 or 1 and the slot is empty (the built-in
    // English counts as empty); otherwise nothing. The table is not owned: it must outlive its
    // registration and any request for a text that may still read it (the program's tables live
    // for the whole run). A null table empties the slot (slot 0 answers with the built-in
    // English again); the current index stays.
    static void Register(int index, const CLocale* table);
    // Makes index current when it is 0 or 1 and its slot holds a table; otherwise nothing.
    static void Select(int index);
    static int Current();
    // "English" for 0 and "Russian" for 1 while that slot holds a table (slot 0 always does);
    // null otherwise.
    static const char* Name(int index);

    // The language the program starts in: the first of LC_ALL, LC_MESSAGES and LANG that is set
    // and not empty decides; a value beginning with "ru" gives 1 (Russian), anything else 0.
    static int StartUpLanguage(const char* lcAll, const char* lcMessages, const char* lang);
};

// The English texts of the program.
class CLocale_Eng : public CLocale {
public:
    bool LookUp(int id, WideString* out) const override;
};

// The Russian texts of the program (16-bit).
class CLocale_Rus : public CLocale {
public:
    bool LookUp(int id, WideString* out) const override;
};

}  // namespace common
