#pragma once

#include <QObject>

#include <functional>

namespace vcl {

// A timer with the class library's rules: switching it on starts a fresh
// period, switching it on again while it runs changes nothing; a new
// interval restarts a running timer and leaves a stopped one stopped; an
// interval of 0 never ticks. Each tick runs onTimer inside the exception
// guard. UI thread only; intervals in milliseconds.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr, int interval = 1000);
    ~Timer() override;

    void setEnabled(bool on);
    bool enabled() const { return m_enabled; }
    void setInterval(int ms);
    int interval() const { return m_interval; }
    // True while a period is counting (enabled, interval above 0).
    bool running() const { return m_timerId != 0; }

    std::function<void()> onTimer;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void update();
    bool m_enabled = false;
    int m_interval;
    int m_timerId = 0;
};

} // namespace vcl
