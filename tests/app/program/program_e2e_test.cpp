// SPDX-License-Identifier: GPL-2.0-or-later
// The program from a person's side, on an X server (run under xvfb-run, label gui): a FreeDOS
// floppy with a BEEP.COM of the test's own loaded through the Drives menu and the file dialog,
// the machine started unsynchronised, "dir" and "BEEP" typed at the prompt, the state saved and
// loaded with F11 and F12, the language switched to Russian and back, the OpenGL renderer and
// the desktop-audio output chosen while stopped, and the program left through Exit. Sound goes
// through ALSA's "default" device, which the test's own home folder routes into a file. Clicks
// go where the program reports its menu entries and buttons (QDE_TEST_GEOMETRY), whatever the
// fonts.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/program_launch.h"
#include "support/shared_material.h"

namespace app {
namespace {

const char kFloppy[] = "ext/freedos-bootdisks/freedos.boot.disk.360K.img";

#ifdef __SANITIZE_ADDRESS__
// The exit code LeakSanitizer gives the program in an address-sanitized build.
constexpr int kLeakExitCode = 23;

// Whether every leak of LeakSanitizer's report in output was made in a library that was
// unloaded before the process ended: Mesa's software driver goes with the X connection, and a
// module that is gone can be neither named nor suppressed. A leak with a frame in a loaded
// module (the program's own code or a library still mapped) does not count as such.
bool OnlyUnloadedLibrariesLeak(const QByteArray& output) {
    const QList<QByteArray> lines = output.split('\n');
    bool inReport = false;
    bool anyLeak = false;
    for (const QByteArray& line : lines) {
        if (line.contains("ERROR: LeakSanitizer")) {
            inReport = true;
        } else if (inReport && line.contains(" leak of ")) {
            anyLeak = true;
        } else if (inReport && line.trimmed().startsWith('#') && !line.trimmed().startsWith("#0 ") &&
                   !line.contains("(<unknown module>)")) {
            return false;
        }
    }
    return anyLeak;
}
#endif

// A beep of about half a second at 1 kHz through timer channel 2 and the speaker gate.
const char kBeepSource[] =
    "org 100h\n"
    "mov al, 0B6h\n"
    "out 43h, al\n"
    "mov ax, 1193\n"
    "out 42h, al\n"
    "mov al, ah\n"
    "out 42h, al\n"
    "in al, 61h\n"
    "or al, 3\n"
    "out 61h, al\n"
    "mov ah, 0\n"
    "int 1Ah\n"
    "mov bx, dx\n"
    "add bx, 9\n"
    "tick: mov ah, 0\n"
    "int 1Ah\n"
    "cmp dx, bx\n"
    "jb tick\n"
    "in al, 61h\n"
    "and al, 0FCh\n"
    "out 61h, al\n"
    "ret\n";

// How long the program may take to show what an action asked for (a window, a menu entry, a
// file dialog, a snapshot) or to end after Exit. A loaded machine running the sanitized build
// can take many times the usual moment; a wait ends as soon as the thing is there.
constexpr int kReactionMs = 60000;
// How long a click on the menu bar may go without the menu it opens being shown before it is
// taken for lost.
constexpr int kRetryMs = 10000;

bool WaitFor(const std::function<bool()>& done, int ms = kReactionMs) {
    return test::WaitFor(done, ms, 50);
}

// Runs a tool with fixed arguments (no shell); whether it ended with 0.
bool Tool(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

std::vector<uint8_t> ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Whether the bytes hold the text as the CGA's character cells store it (an attribute after
// each character).
bool HoldsScreenText(const std::vector<uint8_t>& bytes, const std::string& text) {
    if (text.empty() || bytes.size() < text.size() * 2) {
        return false;
    }
    for (size_t at = 0; at + text.size() * 2 <= bytes.size(); ++at) {
        size_t i = 0;
        while (i < text.size() && bytes[at + i * 2] == static_cast<uint8_t>(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            return true;
        }
    }
    return false;
}

class ProgramEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDE_SHARED_PATH(floppy, kFloppy);
        ASSERT_TRUE(root.isValid());
        dir = QDir(root.path());
        ASSERT_TRUE(dir.mkpath("home") && dir.mkpath("data"));
        image = dir.filePath("dos.img");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(floppy.string()), image));
        QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner);
        QFile source(dir.filePath("beep.asm"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(kBeepSource);
        source.close();
        ASSERT_TRUE(Tool("nasm", {"-f", "bin", "-o", dir.filePath("BEEP.COM"), source.fileName()}))
            << "nasm";
        QProcessEnvironment mtools = QProcessEnvironment::systemEnvironment();
        mtools.insert("MTOOLS_SKIP_CHECK", "1");
        ASSERT_TRUE(Tool("mcopy", {"-i", image, dir.filePath("BEEP.COM"), "::BEEP.COM"}, mtools))
            << "mcopy";
        // ALSA's default device writes what it plays into a file.
        sound = dir.filePath("sound.raw");
        QFile asoundrc(dir.filePath("home/.asoundrc"));
        ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write(QStringLiteral("pcm.!default {\n type file\n slave.pcm \"null\"\n"
                                      " file \"%1\"\n format \"raw\"\n}\n")
                           .arg(sound)
                           .toUtf8());
        asoundrc.close();
        geometry = dir.filePath("geometry.txt");
        programCopy = test::CopyProgram(dir);
        ASSERT_FALSE(programCopy.isEmpty());
    }
    void TearDown() override { test::StopProgram(program); }

    void StartProgram() {
        QProcessEnvironment environment = test::ProgramEnvironment(dir, geometry);
#ifdef __SANITIZE_ADDRESS__
        const QString leakOptions = environment.value("LSAN_OPTIONS");
        environment.insert("LSAN_OPTIONS", (leakOptions.isEmpty() ? "" : leakOptions + ":") +
                                               "exitcode=" + QString::number(kLeakExitCode));
#endif
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(root.path());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programCopy, {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // The lines of the geometry report from line first on.
    QStringList ReportFrom(int first) const {
        QFile file(geometry);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines.mid(first);
    }
    int ReportLength() const { return static_cast<int>(ReportFrom(0).size()); }

    // The centre of the entry last reported with the kind and caption from line first on.
    bool Find(const char* kind, const QString& caption, int first, QPoint* centre) const {
        const QStringList lines = ReportFrom(first);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QStringList f = it->split('\t');
            if (f.size() == 6 && f[0] == QLatin1String(kind) && f[1] == caption) {
                *centre = QPoint(f[2].toInt() + f[4].toInt() / 2, f[3].toInt() + f[5].toInt() / 2);
                return true;
            }
        }
        return false;
    }

    // Clicks the entry once it has been reported after line first; false when it never was.
    bool Click(const char* kind, const QString& caption, int first = 0) {
        QPoint centre;
        if (!WaitFor([&] { return Find(kind, caption, first, &centre); })) {
            return false;
        }
        QTest::qWait(150);
        Find(kind, caption, first, &centre);
        return Tool("xdotool", {"mousemove", QString::number(centre.x()),
                                QString::number(centre.y()), "click", "1"});
    }
    // Opens the menu of the bar, then each submenu, and chooses the last entry of the path.
    bool Choose(const QStringList& path) {
        for (const QString& caption : path) {
            const bool bar = &caption == &path.front();
            const int first = bar ? 0 : mark;
            mark = ReportLength();
            bool clicked = Click("menu", caption, first);
            // A dialog that has just been answered can still hold the input when the click on
            // the bar comes (a loaded machine, the sanitized build): the click is lost and no
            // menu opens. Nothing shown for a while means the click is given again.
            if (clicked && bar && !WaitFor([&] { return ReportLength() > mark; }, kRetryMs)) {
                clicked = Click("menu", caption, first);
            }
            if (!clicked) {
                ADD_FAILURE() << "no menu entry " << caption.toStdString();
                return false;
            }
        }
        QTest::qWait(300);
        return true;
    }
    // Gives the program's main window the keyboard.
    bool FocusMainWindow() {
        QProcess search;
        search.start("xdotool", {"search", "--name", "QOR/XT Emulator"});
        if (!search.waitForFinished(10000)) {
            return false;
        }
        const QString id = QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0);
        return !id.isEmpty() && Tool("xdotool", {"windowfocus", "--sync", id});
    }
    bool Keys(const QStringList& keys) {
        return FocusMainWindow() && Tool("xdotool", QStringList{"key", "--delay", "150"} + keys);
    }
    bool TypeLine(const QString& text) {
        return FocusMainWindow() && Tool("xdotool", {"type", "--delay", "120", text}) &&
               Tool("xdotool", {"key", "Return"});
    }
    // Answers the message box that asks with Yes.
    bool Yes(int first) { return Click("button", "Yes", first); }
    // The machine's snapshot: beside the program, or in the user's data folder when the program
    // counts as installed.
    QString Snapshot() const {
        const QString beside = dir.filePath("bin/states/qor_xt.sav");
        return QFile::exists(beside) ? beside : dir.filePath("data/QORDorvaEmu/states/qor_xt.sav");
    }
    // Saves the state with F11 and Yes; the snapshot's bytes, empty when none was written.
    std::vector<uint8_t> SaveState() {
        QFile::remove(Snapshot());
        const int boxMark = ReportLength();
        if (!Keys({"F11"}) || !Yes(boxMark) ||
            !WaitFor([&] { return QFile::exists(Snapshot()); })) {
            return {};
        }
        QTest::qWait(300);
        return ReadBytes(Snapshot());
    }

    // Loads the test's floppy into drive 1 through the Drives menu and the file dialog.
    bool LoadFloppy() {
        if (!Choose({"Drives", "Floppy Drive 1", "Load From File"}) ||
            !Click("edit", "fileNameEdit", mark)) {
            return false;
        }
        const bool typed =
            Tool("xdotool", {"type", "--delay", "20", image}) && Tool("xdotool", {"key", "Return"});
        QTest::qWait(500);
        return typed;
    }
    // Boots FreeDOS from the floppy unsynchronised, then synchronises the machine again: keys are
    // typed in host time, held as long as a person holds them.
    bool BootToPrompt() {
        if (!LoadFloppy() || !Choose({"Emulation", "Synchronization"}) ||
            !Choose({"Emulation", "Start"})) {
            return false;
        }
        QElapsedTimer boot;
        boot.start();
        while (!HoldsScreenText(SaveState(), "A:\\>")) {
            if (boot.elapsed() > 100000) {
                ADD_FAILURE() << "no prompt";
                return false;
            }
            QTest::qWait(1000);
        }
        if (!Choose({"Emulation", "Synchronization"})) {
            return false;
        }
        QTest::qWait(1000);
        return true;
    }
    // A file of the floppy as DOS wrote it; empty when mtools cannot read it.
    QByteArray FloppyFile(const QString& name) {
        QProcessEnvironment mtools = QProcessEnvironment::systemEnvironment();
        mtools.insert("MTOOLS_SKIP_CHECK", "1");
        QProcess tool;
        tool.setProcessEnvironment(mtools);
        tool.start("mtype", {"-i", image, "::" + name});
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
            return {};
        }
        return tool.readAllStandardOutput();
    }

    QTemporaryDir root;
    QDir dir;
    QString image;
    QString sound;
    QString geometry;
    QString programCopy;
    QProcess program;
    int mark = 0;
};

TEST_F(ProgramEndToEndTest, AFloppyBootsTypesBeepsSavesLoadsAndSwitchesLanguageAndOutputs) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return ReportLength() > 0; })) << "no window";

    // The floppy through the Drives menu and the file dialog.
    ASSERT_TRUE(Choose({"Drives", "Floppy Drive 1", "Load From File"}));
    const int dialogMark = mark;
    ASSERT_TRUE(Click("edit", "fileNameEdit", dialogMark)) << "no file dialog";
    ASSERT_TRUE(Tool("xdotool", {"type", "--delay", "20", image}));
    ASSERT_TRUE(Tool("xdotool", {"key", "Return"}));
    QTest::qWait(500);

    // ALSA for the sound, no synchronisation, then Start.
    ASSERT_TRUE(Choose({"Sound", "ALSA"}));
    ASSERT_TRUE(Choose({"Emulation", "Synchronization"}));
    ASSERT_TRUE(Choose({"Emulation", "Start"}));

    // FreeDOS boots to its prompt (seen in the snapshots of F11 and Yes).
    QElapsedTimer boot;
    boot.start();
    while (!HoldsScreenText(SaveState(), "A:\\>")) {
        ASSERT_LT(boot.elapsed(), 100000) << "no prompt";
        QTest::qWait(1000);
    }
    // Keys are typed in host time: with the machine synchronised again, a key is held as long as
    // a person would hold it (unsynchronised, the guest would see it held long and repeat it).
    ASSERT_TRUE(Choose({"Emulation", "Synchronization"}));
    QTest::qWait(1000);
    ASSERT_TRUE(TypeLine("dir"));
    QTest::qWait(3000);
    ASSERT_TRUE(TypeLine("BEEP"));
    QTest::qWait(3000);
    // A picture of the screen for a person to look at.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QDir(QDE_TEST_OUTPUT_DIR).filePath("program_end_to_end.png")));

    // F11 and F12, each answered Yes.
    const std::vector<uint8_t> state = SaveState();
    EXPECT_TRUE(HoldsScreenText(state, "A:\\>"));
    EXPECT_TRUE(HoldsScreenText(state, "BEEP     COM"));
    EXPECT_TRUE(HoldsScreenText(state, "bytes free"));
    const int boxMark = ReportLength();
    ASSERT_TRUE(Keys({"F12"}));
    ASSERT_TRUE(Yes(boxMark)) << "no load question";
    QTest::qWait(1000);

    // Russian and back.
    ASSERT_TRUE(Choose({"Settings", "Languadge", "Russian"}));
    ASSERT_TRUE(Choose({"Настройки", "Язык (Languadge)", "English"}));

    // Stopped, the OpenGL renderer and the desktop audio (no sound server: it says so), and
    // Start again.
    ASSERT_TRUE(Choose({"Emulation", "Stop"}));
    QTest::qWait(500);
    ASSERT_TRUE(Choose({"Video", "OpenGL renderer"}));
    ASSERT_TRUE(Choose({"Sound", "Desktop audio"}));
    const int soundMark = ReportLength();
    ASSERT_TRUE(Choose({"Emulation", "Start"}));
    QTest::qWait(2000);
    QByteArray output;
    EXPECT_TRUE(WaitFor([&] {
        output += program.readAll();
        return output.contains("Desktop audio: no sound server");
    })) << output.toStdString();
    // The window says so once; the machine runs on without sound.
    ASSERT_TRUE(Click("button", "OK", soundMark)) << "no message about the sound";

    EXPECT_EQ(program.state(), QProcess::Running);

    // The speaker was heard: the file of ALSA's default device is not silent.
    const std::vector<uint8_t> samples = ReadBytes(sound);
    ASSERT_FALSE(samples.empty());
    bool varies = false;
    for (uint8_t b : samples) {
        varies = varies || b != samples.front();
    }
    EXPECT_TRUE(varies);

    // Emulation > Exit ends the program by itself, while the machine runs, with code 0.
    ASSERT_TRUE(Choose({"Emulation", "Exit"}));
    EXPECT_TRUE(WaitFor([&] { return program.state() == QProcess::NotRunning; }))
        << "the program is still running after Exit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    output += program.readAll();
#ifdef __SANITIZE_ADDRESS__
    if (program.exitCode() == kLeakExitCode && OnlyUnloadedLibrariesLeak(output)) {
        return;
    }
#endif
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

// A host without a sound card: ALSA's "default" names a card that is not there. Start still
// boots the floppy to the prompt, silent, after a message that says why and what to choose.
TEST_F(ProgramEndToEndTest, WithoutAnAlsaDefaultDeviceTheMachineStillStarts) {
    const QString config = dir.filePath("no-card.conf");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pcm.!default {\n    type hw\n    card \"NoSuchCard\"\n}\n");
    file.close();
    const QByteArray old = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", config.toUtf8());
    StartProgram();
    if (old.isNull()) {
        qunsetenv("ALSA_CONFIG_PATH");
    } else {
        qputenv("ALSA_CONFIG_PATH", old);
    }
    ASSERT_TRUE(WaitFor([&] { return ReportLength() > 0; })) << "no window";

    ASSERT_TRUE(LoadFloppy()) << "no file dialog";
    ASSERT_TRUE(Choose({"Sound", "ALSA"}));
    ASSERT_TRUE(Choose({"Emulation", "Synchronization"}));
    const int soundMark = ReportLength();
    ASSERT_TRUE(Choose({"Emulation", "Start"}));
    QPoint ok;
    ASSERT_TRUE(WaitFor([&] { return Find("button", "OK", soundMark, &ok); }))
        << "no message about the sound";
    QTest::qWait(500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QDir(QDE_TEST_OUTPUT_DIR).filePath("program_no_sound.png")));
    ASSERT_TRUE(Click("button", "OK", soundMark));

    QElapsedTimer boot;
    boot.start();
    while (!HoldsScreenText(SaveState(), "A:\\>")) {
        ASSERT_LT(boot.elapsed(), 100000) << "no prompt";
        QTest::qWait(1000);
    }
    QByteArray output = program.readAll();
    EXPECT_TRUE(output.contains("ALSA: cannot open PCM \"default\"")) << output.toStdString();

    ASSERT_TRUE(Choose({"Emulation", "Exit"}));
    EXPECT_TRUE(WaitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitCode(), 0);
}

// The characters of typed that did not arrive, in order, in got.
int LostCharacters(const QByteArray& typed, const QByteArray& got) {
    std::vector<int> row(static_cast<size_t>(got.size()) + 1, 0);
    for (const char t : typed) {
        int diagonal = 0;
        for (int j = 0; j < got.size(); ++j) {
            const int above = row[static_cast<size_t>(j) + 1];
            row[static_cast<size_t>(j) + 1] =
                t == got[j] ? diagonal + 1 : std::max(above, row[static_cast<size_t>(j)]);
            diagonal = above;
        }
    }
    return static_cast<int>(typed.size()) - row.back();
}

// Typing into DOS's "copy con", each file read back from the floppy afterwards. At a paste
// tool's pace (each key pressed and released within a frame or two, Shift around the capitals)
// every character arrives in order and Shift never stays down. Keys typed into a menu opened
// with the mouse are the menu's, and a key held when it opened (Shift here) is released in the
// guest, whose letters then come out small and once. Unsynchronised, a key held as long as a
// person holds it is typed once.
TEST_F(ProgramEndToEndTest, TypedKeysReachDosWholeAlsoThroughAMenuAndUnsynchronised) {
    const QByteArray line =
        "Pack my box with five dozen liquor jugs; THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS! "
        "(a+b=c) A Fox.";
    const struct {
        const char* delayMs;
        const char* file;
    } kPaces[] = {{"30", "T30.TXT"}, {"60", "T60.TXT"}, {"150", "T150.TXT"}};
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return ReportLength() > 0; })) << "no window";
    ASSERT_TRUE(BootToPrompt());
    for (const auto& pace : kPaces) {
        ASSERT_TRUE(TypeLine(QStringLiteral("copy con %1").arg(pace.file)));
        QTest::qWait(1000);
        ASSERT_TRUE(FocusMainWindow() &&
                    Tool("xdotool", {"type", "--delay", pace.delayMs, QString::fromLatin1(line)}));
        ASSERT_TRUE(Keys({"Return", "ctrl+z", "Return"}));
        QTest::qWait(3000);
    }

    ASSERT_TRUE(TypeLine("copy con MENU.TXT"));
    QTest::qWait(1000);
    ASSERT_TRUE(FocusMainWindow() && Tool("xdotool", {"type", "--delay", "120", "ab"}));
    ASSERT_TRUE(Tool("xdotool", {"keydown", "shift"}));
    QTest::qWait(300);
    ASSERT_TRUE(Click("menu", "Emulation"));
    QTest::qWait(500);
    // Into the open menu: "x" matches no entry (the menu hands it on to the menu bar).
    ASSERT_TRUE(Tool("xdotool", {"key", "x"}));
    ASSERT_TRUE(Tool("xdotool", {"keyup", "shift"}));
    QTest::qWait(1500);
    ASSERT_TRUE(Tool("xdotool", {"key", "Escape"}));
    QTest::qWait(500);
    ASSERT_TRUE(FocusMainWindow() && Tool("xdotool", {"type", "--delay", "120", "cd"}));
    ASSERT_TRUE(Keys({"Return", "ctrl+z", "Return"}));
    QTest::qWait(3000);

    // Unsynchronised, the guest runs many times faster than the host: a key held 60 ms is
    // still one key.
    ASSERT_TRUE(Choose({"Emulation", "Synchronization"}));
    QTest::qWait(1000);
    ASSERT_TRUE(TypeLine("copy con FAST.TXT"));
    QTest::qWait(1000);
    ASSERT_TRUE(TypeLine("unsynchronised"));
    ASSERT_TRUE(Keys({"ctrl+z", "Return"}));
    QTest::qWait(3000);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QDir(QDE_TEST_OUTPUT_DIR).filePath("program_typing.png")));

    // Stopped, the drive has written everything back.
    ASSERT_TRUE(Choose({"Emulation", "Stop"}));
    QTest::qWait(1000);
    const auto text = [&](const char* file) {
        QByteArray got = FloppyFile(file);
        while (got.endsWith('\x1A') || got.endsWith('\n') || got.endsWith('\r')) {
            got.chop(1);
        }
        return got;
    };
    for (const auto& pace : kPaces) {
        const QByteArray got = text(pace.file);
        EXPECT_EQ(got.toStdString(), line.toStdString())
            << "at " << pace.delayMs << " ms a key: " << LostCharacters(line, got) << " of "
            << line.size() << " characters lost";
    }
    EXPECT_EQ(text("MENU.TXT").toStdString(), "abcd");
    EXPECT_EQ(text("FAST.TXT").toStdString(), "unsynchronised");
}

// The drive panel after machine switches, as the screen shows it: Computer > IBM PC 5150, then
// IBM PC/XT 5160, then back; the toolbar looks as it did at the start, captions and floppy
// indicators included.
TEST_F(ProgramEndToEndTest, TheDrivePanelAfterMachineSwitchesIsAsAtTheStart) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return ReportLength() > 0; })) << "no window";
    QPoint start;
    ASSERT_TRUE(WaitFor([&] { return Find("button", "Start", 0, &start); }));
    QTest::qWait(1000);
    // The toolbar's row from the Start button on, with the pointer away from it.
    const auto toolbar = [&] {
        Tool("xdotool", {"mousemove", "5", "5"});
        QTest::qWait(500);
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, start.x() - 40, start.y() - 12, 760, 24)
            .toImage();
    };
    const QImage before = toolbar();
    for (const char* model : {"IBM PC 5150", "IBM PC/XT 5160", "Qor PC/XT"}) {
        ASSERT_TRUE(Choose({"Computer", model}));
        QTest::qWait(500);
    }
    const QImage after = toolbar();
    const QString shot = QDir(QDE_TEST_OUTPUT_DIR).filePath("program_drive_panel.png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    EXPECT_TRUE(after == before) << "the toolbar differs from the start's: " << shot.toStdString();
}

}  // namespace
}  // namespace app
