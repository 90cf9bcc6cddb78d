#pragma once

// Answers a modal dialog while a window under test shows it: the action
// runs once, on the first visible active modal window of type T (and of the
// given object name, when one is named), as long as the script lives.

#include <QApplication>
#include <QString>
#include <QTimer>

#include <functional>

namespace testsupport {

template <typename T>
class ModalScript {
public:
    explicit ModalScript(std::function<void(T &)> act, QString objectName = QString())
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, act = std::move(act), objectName] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || (!objectName.isEmpty() && dialog->objectName() != objectName))
                return;
            m_timer.stop();
            shown = true;
            act(*dialog);
        });
        m_timer.start();
    }
    bool shown = false;

private:
    QTimer m_timer;
};

} // namespace testsupport
