// SPDX-License-Identifier: GPL-2.0-or-later
// UI string tables. A table answers the text of a numeric UI text id; the program registers its
// tables by index (0 English, 1 Russian) and selects one of them as the current language.
// Table 0 is the built-in English table until the program registers another in its place.
#pragma once

#include "common/strings.h"

namespace common {

class CLocale {
public:
    static constexpr int kTableCount = 2;
    static constexpr int kEnglish = 0;

    CLocale() = default;
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    virtual ~CLocale() = default;

    // The text of id in this table; the base table holds no texts.
    virtual bool LookUp(int id, WideString* out) const;

    // The text of id in the current table; when that table is missing or lacks the id: the
    // fallback when one is given, else the English text, else an empty text.
    static WideString GetText(int id, const char* fallback = nullptr);

    // Puts table at index (not owned; it must outlive its registration); null removes the
    // table there. Indices outside the table range are ignored.
    static void Register(int index, const CLocale* table);
    // Makes the table at index current when one is registered there; otherwise nothing.
    static void Select(int index);
    static int Current();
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
