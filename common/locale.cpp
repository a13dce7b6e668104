// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/locale.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// Answers requests for user-interface texts by number, in English or Russian. A single registry
// holds one slot per language and the current index, which starts from the locale environment
// variables and changes through Select. GetText reads the index, takes the table in that slot and
// asks its LookUp, which searches one of the constant arrays below. When that gives nothing, the
// caller's fallback comes next and the English table last. A language other than English has to be
// registered before Select accepts it, while English answers from the start.
struct UiText {
    int id;
    const char* text;
};

// The 16-bit counterpart for texts outside ASCII: the u"" literals are UTF-16 already, so LookUp
// can hand them over without decoding.
struct UiTextW {
    int id;
    const char16_t* text;
};

// "\t" separates a menu text from the name of its key. Ids 34 and 35 name the sync rates that
// their menu entries select (4900 and 11050 Hz).
constexpr UiText kEnglishTexts[] = {
    {0, "Languadge"},
    {1, "Author"},
    {2, "Version"},
    {4, "About"},
    {5, "About..."},
    {6, "Emulation"},
    {7, "Start"},
    {8, "Stop"},
    {9, "Pause"},
    {10, "Synchronization"},
    {11, "Fast Initialization"},
    {12, "Save State\tF11"},
    {13, "Load State\tF12"},
    {14, "Exit"},
    {15, "Computer"},
    {16, "Drives"},
    {17, "Video"},
    {18, "Sound"},
    {19, "Input"},
    {20, "Debug"},
    {21, "View"},
    {22, "Settings"},
    {23, "Help"},
    {24, "Maximize window on startup"},
    {25, "Auto-start emulation"},
    {26, "Toolbar"},
    {27, "Emulation Screen"},
    {28, "Console Window"},
    {29, "Capture Mouse on DblClick"},
    {30, "Load From File"},
    {31, "Unload"},
    {32, "Latch"},
    {33, "Sync Frequency"},
    {34, "4900 Hz (fastest emulation)"},
    {35, "11050 Hz (fast emulation)"},
    {36, "14700 Hz (normal emulation)"},
    {37, "22050 Hz (slow emulation)"},
    {38, "44100 Hz (slowest emulation)"},
    {39, "Ignore equal console strings"},
    {40, "Frame Rendering"},
    {41, "Scanline Rendering"},
    {42, "Aspect Ratio"},
    {43, "Default"},
    {44, "Stretch to Window"},
    {45, "Cartridge 1"},
    {46, "Cartridge 2"},
    {47, "Cartridge 3"},
    {48, "Cartridge 4"},
    {49, "Floppy Drive 1"},
    {50, "Floppy Drive 2"},
    {51, "Floppy Drive 3"},
    {52, "Floppy Drive 4"},
    {53, "Hard Drive 1"},
    {54, "Hard Drive 2"},
    {55, "Hard Drive 3"},
    {56, "Hard Drive 4"},
    {57, "CD/DVD Drive 1"},
    {58, "CD/DVD Drive 2"},
    {59, "CD/DVD Drive 3"},
    {60, "CD/DVD Drive 4"},
    {61, "Enable Channel 0"},
    {62, "Enable Channel 1"},
    {63, "Enable Channel 2"},
    {64, "Enable Channel 3"},
    {65, "Enable Channel 4"},
    {66, "Enable Sound"},
    {67, "Enable Noise"},
    {68, "YM-2149F Mode"},
    {69, "LOAD emulation state!"},
    {70, "SAVE emulation state?"},
    {71, "Confirmation"},
    {72, "to Memory"},
    {73, "to File"},
    {74, "Cancel"},
    {75, "from Memory"},
    {76, "from File"},
    {77, "Select Machine"},
    {78, "Select All"},
    {79, "Clear All"},
    {80, "renderer"},
    {81, "48000 Hz"},
    {82, "44100 Hz"},
    {83, "22050 Hz"},
    {84, "16000 Hz"},
    {85, "Speed"},
    {86, "   [press middle button or \"Win\" key to release mouse]"},
    {87, "VRAM Page Count"},
    {88, "Down Key As Num5"},
    {89, "Alternate Colors"},
    {90, "512x256 (Black/White)"},
    {91, "256x256 (Halftone)"},
    {92, "256x256 (Color)"},
    {93, "Allow Joystick On NumPad"},
    {94, "Normalize (preliminary)"},
    {95, "Chip Frequency"},
    {96, "Numpad Usage"},
    {97, "Default"},
    {98, "As Mouse"},
    {99, "Halftone Display Monitor"},
    {100, "Light CGA Graphic Colors"},
    {101, "CGA Extensions"},
    {102, "Composite 160x200x16 Mode"},
    {103, "Tandy / PCjr x16 Modes"},
    {104, "Click  RUS  (Russian)"},
    {105, "Click  LAT  (Latin)"},
    {106, "CPU Model"},
    {107, "CPU Frequency"},
    {108, "RAM Size"},
    {109, "Submodel/BIOS"},
    {10000, "All Files"},
    {10001, "All Supported Files"},
    // The program's messages. %1, %2 and %3 stand for the file, the drive or output and the
    // reason that the message box puts in.
    {20000, "Error"},
    {20001,
     "The sound output \"%1\" cannot play: %2.\n\nThe machine runs without sound. Choose "
     "another output in the Sound menu."},
    {20002, "The file \"%1\" cannot be loaded into %2: %3.\n\nThe drive stays as it was."},
    {20003, "there is no such file"},
    {20004, "reading it is not permitted"},
    {20005, "it is a folder, not a file"},
    {20006, "it is not a regular file"},
    {20007, "it cannot be opened"},
    {20008, "its size of %1 bytes fits no disk of this drive"},
    {20009, "The state could not be saved to \"%1\": %2."},
    {20010, "The state could not be loaded from \"%1\": %2."},
    {20011, "The settings could not be saved to \"%1\": %2."},
    {20012, "%1 holds it already"},
};

// The Russian texts; the Latin "andy" after a Cyrillic "Т" in 103 and the untranslated 78 to 80
// are the table's own.
constexpr UiTextW kRussianTexts[] = {
    {0, u"Язык (Languadge)"},
    {1, u"Автор"},
    {2, u"Версия"},
    {4, u"О программе"},
    {5, u"О программе..."},
    {6, u"Эмуляция"},
    {7, u"Старт"},
    {8, u"Стоп"},
    {9, u"Пауза"},
    {10, u"Синхронизация"},
    {11, u"Быстрая инициализация"},
    {12, u"Сохранить состояние\tF11"},
    {13, u"Загрузить состояние\tF12"},
    {14, u"Выход"},
    {15, u"Компьютер"},
    {16, u"Дисководы"},
    {17, u"Видео"},
    {18, u"Звук"},
    {19, u"Управление"},
    {20, u"Отладка"},
    {21, u"Вид"},
    {22, u"Настройки"},
    {23, u"Справка"},
    {24, u"Разворачивать окно при запуске"},
    {25, u"Авто-старт эмуляции"},
    {26, u"Панель инструментов"},
    {27, u"Экран эмуляции"},
    {28, u"Окно консоли"},
    {29, u"Захват мыши при двойном щелчке"},
    {30, u"Загрузить из файла"},
    {31, u"Выгрузить"},
    {32, u"Защелка"},
    {33, u"Частота синхронизации"},
    {34, u"4900 Гц (скоростная эмуляция)"},
    {35, u"11050 Гц (быстрая эмуляция)"},
    {36, u"14700 Гц (стандартная эмуляция)"},
    {37, u"22050 Гц (медленная эмуляция)"},
    {38, u"44100 Гц (очень медленная эмуляция)"},
    {39, u"Игнорировать строки-дубли в консоли"},
    {40, u"Кадровая отрисовка"},
    {41, u"Строчная отрисовка"},
    {42, u"Соотношение сторон"},
    {43, u"По умолчанию"},
    {44, u"Масштабировать по окну"},
    {45, u"Картридж 1"},
    {46, u"Картридж 2"},
    {47, u"Картридж 3"},
    {48, u"Картридж 4"},
    {49, u"Гибкий диск 1"},
    {50, u"Гибкий диск 2"},
    {51, u"Гибкий диск 3"},
    {52, u"Гибкий диск 4"},
    {53, u"Жесткий диск 1"},
    {54, u"Жесткий диск 2"},
    {55, u"Жесткий диск 3"},
    {56, u"Жесткий диск 4"},
    {57, u"CD/DVD диск 1"},
    {58, u"CD/DVD диск 2"},
    {59, u"CD/DVD диск 3"},
    {60, u"CD/DVD диск 4"},
    {61, u"Включить канал 0"},
    {62, u"Включить канал 1"},
    {63, u"Включить канал 2"},
    {64, u"Включить канал 3"},
    {65, u"Включить канал 4"},
    {66, u"Разрешить звук"},
    {67, u"Включить шум"},
    {68, u"Режим YM-2149F"},
    {69, u"ЗАГРУЗИТЬ состояние эмулятора!"},
    {70, u"СОХРАНИТЬ состояние эмулятора?"},
    {71, u"Подтверждение"},
    {72, u"в Память"},
    {73, u"в Файл"},
    {74, u"Отмена"},
    {75, u"из Памяти"},
    {76, u"из Файла"},
    {77, u"Выберите компьютер"},
    {78, u"Select All"},
    {79, u"Clear All"},
    {80, u"renderer"},
    {81, u"48000 Гц"},
    {82, u"44100 Гц"},
    {83, u"22050 Гц"},
    {84, u"16000 Гц"},
    {85, u"Скорость"},
    {86, u"   [нажмите среднюю кнопку или клавишу \"Win\" для освобождения мыши]"},
    {87, u"Размер ГЗУ (страниц памяти)"},
    {88, u"Стрелка Вниз как Num5"},
    {89, u"Альтернативные цвета"},
    {90, u"512x256 (Черно/белый)"},
    {91, u"256x256 (Полутоновой)"},
    {92, u"256x256 (Цветной)"},
    {93, u"Эмулировать джойстик через NumPad"},
    {94, u"Нормализация (предварительная)"},
    {95, u"Частота чипа"},
    {96, u"Использование NumPad"},
    {97, u"Стандартно"},
    {98, u"Как мышь"},
    {99, u"Полутоновой дисплей"},
    {100, u"Светлая палитра"},
    {101, u"Расширения CGA"},
    {102, u"Композитный режим 160x200x16"},
    {103, u"Тandy / PCjr x16 режимы"},
    {104, u"Нажать  РУС (Русский)"},
    {105, u"Нажать  ЛАТ  (Латинский)"},
    {106, u"Тип процессора"},
    {107, u"Частота процессора"},
    {108, u"Размер ОЗУ"},
    {109, u"Модель / БИОС"},
    {10000, u"Все файлы"},
    {10001, u"Все поддерживаемые форматы"},
    {20000, u"Ошибка"},
    {20001,
     u"Звуковой вывод \"%1\" не может играть: %2.\n\nМашина работает без звука. Выберите "
     u"другой вывод в меню \"Звук\"."},
    {20002, u"Файл \"%1\" нельзя загрузить в %2: %3.\n\nДисковод остаётся как был."},
    {20003, u"такого файла нет"},
    {20004, u"чтение запрещено"},
    {20005, u"это папка, а не файл"},
    {20006, u"это не обычный файл"},
    {20007, u"его не удаётся открыть"},
    {20008, u"размер в %1 байт не подходит ни к одному диску этого дисковода"},
    {20009, u"Не удалось сохранить состояние в \"%1\": %2."},
    {20010, u"Не удалось загрузить состояние из \"%1\": %2."},
    {20011, u"Не удалось сохранить настройки в \"%1\": %2."},
    {20012, u"он уже загружен в %1"},
};

// A linear search from the top, so the ids need neither order nor an unbroken run (3 is absent,
// and 109 is followed by 10000); of two rows with one id the first would win. The array's size
// comes from its type, so a new row needs no count changed. The result points into a constant
// table and stays valid while the program runs.
template <typename Entry, size_t N>
const Entry* Find(const Entry (&table)[N], int id) {
    for (const Entry& entry : table) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// Null for a variable that is not set, which StartUpLanguage treats like an empty one.
const char* Environment(const char* name) {
    return std::getenv(name);
}

// Texts are asked for from any thread (the emulation thread's status and menu texts among
// them) while the language menu selects another table: the slots and the current index are
// atomics, and a table is never changed once registered.
struct Registry {
    // Registered tables; an empty slot 0 answers with builtInEnglish.
    std::array<std::atomic<const CLocale*>, CLocale::kTableCount> tables{};
    // Held by value so that Slot(kEnglish) has an answer before the first Register call and after
    // the English slot is emptied again. GetText relies on this when it calls LookUp on the
    // English table without a null check.
    const CLocale_Eng builtInEnglish;
    std::atomic<int> current = CLocale::kEnglish;

    // The constructor's value replaces the default given at current. It may name Russian while
    // that slot is still empty: GetText then answers in English until a table is registered there,
    // after which the Russian texts appear without a call of Select.
    Registry()
        : current(CLocale::StartUpLanguage(Environment("LC_ALL"), Environment("LC_MESSAGES"),
                                           Environment("LANG"))) {}

    // The index is not checked here, so callers pass one that InRange accepted, a language
    // constant or the stored current index. The acquire load pairs with the release in Register: a
    // thread that sees the pointer also sees the table's contents as they were when it was
    // registered. Null means that the language has no table.
    const CLocale* Slot(int index) const {
        if (const CLocale* table = tables[index].load(std::memory_order_acquire)) {
            return table;
        }
        return index == CLocale::kEnglish ? &builtInEnglish : nullptr;
    }
};

// Built on first use, which C++ guarantees to happen once even when several threads arrive
// together, and which also serves callers that run during static initialization. The environment
// is read at that moment; later changes to the variables have no effect.
Registry& Tables() {
    static Registry registry;
    return registry;
}

bool InRange(int index) {
    return index >= 0 && index < CLocale::kTableCount;
}

}  // namespace

// The answer of a table that holds no texts: out stays as it was, and GetText moves on to its next
// source.
bool CLocale::LookUp(int /*id*/, WideString* /*out*/) const {
    return false;
}

// The order is the selected table, then fallback, then English, so with Russian selected a
// caller's fallback wins over an English text for the same id. Id 3 is in neither array: without a
// fallback, both searches fail and the result is an empty string.
WideString CLocale::GetText(int id, const char* fallback) {
    const Registry& registry = Tables();
    const CLocale* table = registry.Slot(registry.current.load(std::memory_order_acquire));
    if (table == nullptr) {
        // Reached when the current language has no table, either because none was registered yet
        // or because Register emptied its slot.
        table = registry.Slot(kEnglish);
    }
    WideString text;
    if (table->LookUp(id, &text)) {
        return text;
    }
    if (fallback != nullptr) {
        return WideString(fallback);
    }
    // A failed LookUp leaves text untouched, so it can be used again here. With the built-in
    // English table already selected, this repeats the same search and fails again.
    if (registry.Slot(kEnglish)->LookUp(id, &text)) {
        return text;
    }
    return WideString();
}

void CLocale::Register(int index, const CLocale* table) {
    Registry& registry = Tables();
    if (!InRange(index)) {
        return;
    }
    // Null empties the slot but leaves the current index alone, so Current still reports that
    // language while GetText answers in English. The slot holds only a pointer and deletes
    // nothing; a table taken out must stay alive as long as another thread may still be inside
    // GetText with it.
    if (table == nullptr) {
        registry.tables[index].store(nullptr, std::memory_order_release);
        return;
    }
    const CLocale* empty = nullptr;
    // Stores the table only when the slot is empty, in one atomic step, so that of two threads
    // registering at once exactly one succeeds. A later table for an occupied slot is ignored
    // without notice; to replace one, register null first.
    registry.tables[index].compare_exchange_strong(empty, table, std::memory_order_acq_rel);
}

void CLocale::Select(int index) {
    Registry& registry = Tables();
    // The range test has to come first, since Slot indexes the array directly. A refused index
    // leaves the current language as it was.
    if (InRange(index) && registry.Slot(index) != nullptr) {
        registry.current.store(index, std::memory_order_release);
    }
}

int CLocale::Current() {
    // Relaxed order is enough because the number alone is returned and no table is reached through
    // it.
    return Tables().current.load(std::memory_order_relaxed);
}

const char* CLocale::Name(int index) {
    // The names stand in the order of the language indexes, so a new language needs its name at
    // its own index. A language without a table gives null, just as an index outside the range
    // does.
    static constexpr const char* kNames[kTableCount] = {"English", "Russian"};
    if (!InRange(index) || Tables().Slot(index) == nullptr) {
        return nullptr;
    }
    return kNames[index];
}

int CLocale::StartUpLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first variable that is set and not empty decides alone, even when it names neither
    // language: LC_ALL "C" with LANG "ru_RU.UTF-8" gives English.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != '\0') {
            // Only the first two characters count, in lower case, so "ru", "ru_RU" and
            // "ru_RU.UTF-8" all select Russian.
            return std::strncmp(value, "ru", 2) == 0 ? kRussian : kEnglish;
        }
    }
    return kEnglish;
}

// With out null this only tells whether the id exists. When the id is missing, out keeps its
// earlier content.
bool CLocale_Eng::LookUp(int id, WideString* out) const {
    const UiText* entry = Find(kEnglishTexts, id);
    if (entry != nullptr && out != nullptr) {
        out->Assign(entry->text, -1);
    }
    return entry != nullptr;
}

// Follows the same rules as the English table, but copies 16-bit text, so the Cyrillic letters
// arrive unchanged.
bool CLocale_Rus::LookUp(int id, WideString* out) const {
    const UiTextW* entry = Find(kRussianTexts, id);
    if (entry != nullptr && out != nullptr) {
        out->AssignW(entry->text);
    }
    return entry != nullptr;
}

}  // namespace common
