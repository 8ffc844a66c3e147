// The peer of the start-up benchmark: one empty Qt Widgets window. Like the jukebox under the
// benchmark, it prints the time from RUVOBOX_BENCH_T0 (CLOCK_MONOTONIC, ns) to the end of its
// first paint and ends.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

long long MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class EmptyWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_painted)
            return;
        m_painted = true;
        QTimer::singleShot(0, this, []() {
            const char* t0 = std::getenv("RUVOBOX_BENCH_T0");
            if (t0) {
                std::printf("first-showing-ms %.2f\n", (MonotonicNs() - std::atoll(t0)) / 1e6);
                std::fflush(stdout);
            }
            QCoreApplication::exit(0);
        });
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    EmptyWindow window;
    window.resize(328, 463);
    window.show();
    return app.exec();
}
