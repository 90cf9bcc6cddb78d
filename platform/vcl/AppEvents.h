#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vcl {

// The application-wide events of the class library's application object:
// activation of the program, minimising and restoring its main form, and
// the hint of the control under the mouse. Handlers connected to these
// signals should run their work inside vcl::guard. UI thread only.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents &instance();

    // The main form: its minimise and restore raise the events below.
    void setMainForm(QWidget *form);
    QWidget *mainForm() const { return m_mainForm; }
    bool isMinimized() const;
    // Brings a minimised main form back (raising restored()); nothing else.
    void restore();
    void minimize();

    // The application's ShowHint: with it off, hintChanged is not raised.
    void setShowHint(bool on) { m_showHint = on; }
    // The long part of the hint of the control under the mouse.
    QString hint() const { return m_hint; }

signals:
    void activated();
    void deactivated();
    void minimized();
    void restored();
    void hintChanged(const QString &longHint);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppEvents();
    void setHintText(const QString &text);

    QPointer<QWidget> m_mainForm;
    bool m_showHint = false;
    QString m_hint;
};

} // namespace vcl
