// SPDX-License-Identifier: GPL-2.0-or-later
// One line per shown entry: kind ("menu", "button", or "edit" for a named text field), caption
// without its mnemonic marks, and the rectangle x, y, width, height in screen coordinates,
// separated by tabs. A later line for the same caption supersedes an earlier one.
#include "app/test_geometry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "gui/button.h"
#include "gui/qt/qt_convert.h"
#include "gui/qt/qt_widget.h"

namespace app {
namespace {

class GeometryReport : public QObject {
public:
    explicit GeometryReport(const QString& path) : file_(path) {
        file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // A new caption (a language change) reaches a menu as a changed action.
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize &&
            type != QEvent::ActionChanged) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) {
            return false;
        }
        // After the event: a shown popup has its place then.
        QPointer<QWidget> guard(widget);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard != nullptr && guard->isVisible()) {
                Report(guard);
            }
        });
        return false;
    }

private:
    void Write(const char* kind, QString text, const QRect& local, QWidget* widget) {
        text.remove(QLatin1Char('&'));
        const QPoint origin = widget->mapToGlobal(local.topLeft());
        const QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                                 .arg(QLatin1String(kind), text)
                                 .arg(origin.x())
                                 .arg(origin.y())
                                 .arg(local.width())
                                 .arg(local.height());
        file_.write(line.toUtf8());
    }

    void Report(QWidget* widget) {
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : bar->actions()) {
                Write("menu", action->text(), bar->actionGeometry(action), bar);
            }
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    QString text = action->text();
                    // The key hint after a tab is not part of the caption.
                    text = text.section(QLatin1Char('\t'), 0, 0);
                    Write("menu", text, menu->actionGeometry(action), menu);
                }
            }
        } else if (auto* button =
                       dynamic_cast<gui::PushButton*>(gui::qt::QtWidget::FromNative(widget))) {
            Write("button", gui::qt::ToQString(button->GetCaption()), widget->rect(), widget);
        } else if (auto* qtButton = qobject_cast<QAbstractButton*>(widget)) {
            // The buttons of the message boxes and file dialogs.
            Write("button", qtButton->text(), widget->rect(), widget);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            if (!edit->objectName().isEmpty()) {
                Write("edit", edit->objectName(), widget->rect(), widget);
            }
        }
    }

    QFile file_;
};

}  // namespace

void StartGeometryReport() {
    const QByteArray path = qgetenv("QDE_TEST_GEOMETRY");
    if (path.isEmpty() || qApp == nullptr) {
        return;
    }
    qApp->installEventFilter(new GeometryReport(QString::fromLocal8Bit(path)));
}

}  // namespace app
