// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/locale.h"

#include <array>

namespace common {

namespace {

struct UiText {
    int id;
    const char* text;
};

constexpr UiText kEnglishTexts[] = {
    {40, "Frame Rendering"},            {41, "Scanline Rendering"},
    {42, "Aspect Ratio"},               {43, "Default"},
    {44, "Stretch to Window"},          {99, "Halftone Display Monitor"},
    {100, "Light CGA Graphic Colors"},  {101, "CGA Extensions"},
    {102, "Composite 160x200x16 Mode"}, {103, "Tandy / PCjr x16 Modes"},
    {106, "CPU Model"},                 {107, "CPU Frequency"},
    {108, "RAM Size"},                  {109, "Submodel/BIOS"},
    {33, "Sync Frequency"},             {34, "4900 Hz"},
    {35, "11050 Hz"},                   {36, "14700 Hz"},
    {37, "22050 Hz"},                   {38, "44100 Hz"},
    {39, "Ignore equal console strings"},
    {85, "Speed"},
};

struct UiTextW {
    int id;
    const char16_t* text;
};

// The Russian texts; the Latin "andy" after a Cyrillic "Т" in 103 is the table's own.
constexpr UiTextW kRussianTexts[] = {
    {40, u"Кадровая отрисовка"},
    {41, u"Строчная отрисовка"},
    {42, u"Соотношение сторон"},
    {43, u"По умолчанию"},
    {44, u"Масштабировать по окну"},
    {99, u"Полутоновой дисплей"},
    {100, u"Светлая палитра"},
    {101, u"Расширения CGA"},
    {102, u"Композитный режим 160x200x16"},
    {103, u"Тandy / PCjr x16 режимы"},
    {106, u"Тип процессора"},
    {107, u"Частота процессора"},
    {108, u"Объём ОЗУ"},
    {109, u"Модель/BIOS"},
    {33, u"Частота синхронизации"},
    {34, u"4900 Гц"},
    {35, u"11050 Гц"},
    {36, u"14700 Гц"},
    {37, u"22050 Гц"},
    {38, u"44100 Гц"},
    {39, u"Не повторять одинаковые строки консоли"},
    {85, u"Скорость"},
};

struct Registry {
    std::array<const CLocale*, CLocale::kTableCount> tables{};
    int current = CLocale::kEnglish;
};

Registry& Tables() {
    static const CLocale_Eng builtInEnglish;
    static Registry registry{{&builtInEnglish, nullptr}, CLocale::kEnglish};
    return registry;
}

bool InRange(int index) {
    return index >= 0 && index < CLocale::kTableCount;
}

}  // namespace

bool CLocale::LookUp(int /*id*/, WideString* /*out*/) const {
    return false;
}

WideString CLocale::GetText(int id, const char* fallback) {
    const Registry& registry = Tables();
    WideString text;
    const CLocale* current = registry.tables[registry.current];
    if (current != nullptr && current->LookUp(id, &text)) {
        return text;
    }
    if (fallback != nullptr) {
        return WideString(fallback);
    }
    const CLocale* english = registry.tables[kEnglish];
    if (english != nullptr && english->LookUp(id, &text)) {
        return text;
    }
    return WideString();
}

void CLocale::Register(int index, const CLocale* table) {
    if (InRange(index)) {
        Tables().tables[index] = table;
    }
}

void CLocale::Select(int index) {
    Registry& registry = Tables();
    if (InRange(index) && registry.tables[index] != nullptr) {
        registry.current = index;
    }
}

int CLocale::Current() {
    return Tables().current;
}

bool CLocale_Eng::LookUp(int id, WideString* out) const {
    for (const UiText& entry : kEnglishTexts) {
        if (entry.id == id) {
            if (out != nullptr) {
                out->Assign(entry.text, -1);
            }
            return true;
        }
    }
    return false;
}

bool CLocale_Rus::LookUp(int id, WideString* out) const {
    for (const UiTextW& entry : kRussianTexts) {
        if (entry.id == id) {
            if (out != nullptr) {
                out->AssignW(entry.text);
            }
            return true;
        }
    }
    return false;
}

}  // namespace common
