// A small Qt program that loses memory on purpose inside Qt's dispatch:
//   leaking_qt_program none    shows a widget and ends, losing nothing
//   leaking_qt_program slot    loses 4321 bytes in a timer's slot
//   leaking_qt_program event   loses 5432 bytes in a widget's show event
// Leaks made there have Qt's own functions below them on the stack, so a
// suppression naming a whole Qt library would hide them.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {
// Written through a volatile pointer so the allocation cannot be left out.
char *volatile lastBlock = nullptr;

[[gnu::noinline]] void loseBytes(std::size_t size)
{
    lastBlock = new char[size];
    std::memset(lastBlock, 1, size);
    lastBlock = nullptr;
}

class LeakingWidget : public QWidget {
public:
    explicit LeakingWidget(bool leakOnShow) : m_leakOnShow(leakOnShow) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        if (m_leakOnShow)
            loseBytes(5432);
        QWidget::showEvent(event);
    }

private:
    bool m_leakOnShow;
};
} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "none") != 0 && std::strcmp(mode, "slot") != 0 && std::strcmp(mode, "event") != 0) {
        std::fprintf(stderr, "usage: leaking_qt_program none|slot|event\n");
        return 2;
    }
    QApplication app(argc, argv);
    LeakingWidget widget(std::strcmp(mode, "event") == 0);
    widget.show();
    QTimer::singleShot(0, &app, [&app, mode] {
        if (std::strcmp(mode, "slot") == 0)
            loseBytes(4321);
        app.quit();
    });
    return app.exec();
}
