// SPDX-License-Identifier: GPL-2.0-or-later
// The built program started as a person starts it, in a folder of its own: a copy in bin/ (a
// program outside /usr and /opt keeps its settings and snapshots beside itself, so the run gets
// fresh ones and the build folder stays as it was), an empty home and data folder, the test's X
// server, no sound server, and its window's entries reported to a file (QDE_TEST_GEOMETRY).
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <functional>

namespace app::test {

// Copies the program to bin/qordorvaemu under dir; the copy's path, or an empty one when it could
// not be made.
inline QString CopyProgram(const QDir& dir) {
    const QString copy = dir.filePath("bin/qordorvaemu");
    if (!dir.mkpath("bin") || !QFile::copy(QDE_PROGRAM, copy)) {
        return {};
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

// The environment the copy runs in: home/ and data/ under dir (made by the caller) for its home
// and data folders, the X server through xcb, the geometry report to geometry.
inline QProcessEnvironment ProgramEnvironment(const QDir& dir, const QString& geometry) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.filePath("home"));
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("QDE_TEST_GEOMETRY", geometry);
    // No sound server, wherever the test runs.
    environment.insert("PULSE_SERVER", "unix:" + dir.filePath("no-sound-server"));
    return environment;
}

// Ends the program if a test left it running.
inline void StopProgram(QProcess& program) {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// Runs the event loop in steps of stepMs until done() holds or ms have passed; whether it held.
inline bool WaitFor(const std::function<bool()>& done, int ms, int stepMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QTest::qWait(stepMs);
    }
    return true;
}

}  // namespace app::test
