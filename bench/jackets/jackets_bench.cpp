// The jacket slide show over a folder of large JPEG pictures (3000 by 3000 by default), made
// by the benchmark in a temporary folder: our slide show (pictures decoded at their drawn size
// on the worker thread and painted when they arrive) against Qt's plain QImageReader path on
// the main thread (the whole picture decoded, then scaled), and QImageReader asked for the
// drawn size on the main thread. Each path runs in its own process so that its peak memory is
// its own. For each: the time from a slide-show tick to the picture painted (mean, median,
// 95th percentile), the median time the main thread was busy per change, the longest time it
// was busy in one piece (a tick or a delivery), and the peak resident memory.
// Also the start-up listing of a folder of 10,000 names.
//
// Usage: jackets_bench [pictures [side]]   (defaults 500 and 3000)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>

#include "platform/dispatcher/manualdispatcher.h"
#include "ruvobox/images/jacketfiles.h"
#include "ruvobox/images/jacketloader.h"
#include "ruvobox/images/jacketpicture.h"
#include "ruvobox/images/jacketshow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDistinctPictures = 25;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct TFigures
{
    std::vector<double> changes; // ms from the tick to the picture painted
    std::vector<double> mainWork; // ms the main thread was busy for each change
    double longestStall = 0; // ms of the longest single piece of main-thread work
};

void Report(const char* name, TFigures f)
{
    std::sort(f.changes.begin(), f.changes.end());
    std::sort(f.mainWork.begin(), f.mainWork.end());
    double sum = 0;
    for (double c : f.changes)
        sum += c;
    const size_t n = f.changes.size();
    std::printf("%-34s %5zu %9.1f %9.1f %9.1f %9.1f %11.1f %9.1f\n", name, n, n ? sum / n : 0.0,
        n ? f.changes[n / 2] : 0.0, n ? f.changes[std::min(n - 1, n * 95 / 100)] : 0.0,
        n ? f.mainWork[n / 2] : 0.0, f.longestStall, PeakResidentKb() / 1024.0);
}

// The clock of the benchmark's main loop; the worker's deliveries wake it.
class TBenchDispatcher : public platform::ManualDispatcher
{
public:
    void Post(std::function<void()> fn) override
    {
        ManualDispatcher::Post(std::move(fn));
        {
            std::lock_guard lock(m_mutex);
            ++m_posts;
        }
        m_posted.notify_all();
    }
    void WaitForPosts(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_posted.wait(lock, [&]() { return m_posts >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    size_t m_posts = 0;
};

class TBenchHost : public ruvobox::TJacketHost
{
public:
    explicit TBenchHost(std::string folder)
    {
        surface = QImage(314, 406, QImage::Format_RGB888);
        surface.fill(Qt::black);
        settings.folderSetting = std::move(folder);
        settings.slideShow = true;
    }
    QImage& JacketSurface() override { return surface; }
    void RepaintJacketSurface() override { ++paints; }
    void RepaintTitle() override { }
    void SetPictureCaption(const std::string&) override { }
    void SetPictureCaptionVisible(bool) override { }
    void ShowPictureCount(const std::string&) override { }
    void AddLogLine(const std::string&) override { }
    void ShowSongCaption(bool) override { }
    void SongPictureChanged() override { }
    bool IsJacketScreen() override { return true; }
    bool IsSlideShowEnabled() override { return true; }
    void SetSlideShowEnabled(bool) override { }
    void SetSlideShowInterval(int) override { }
    ruvobox::TJacketSettings JacketSettings() override { return settings; }
    ruvobox::TJacketSongTexts CurrentSongTexts() override { return {}; }

    QImage surface;
    ruvobox::TJacketSettings settings;
    int paints = 0;
};

void RunOurs(const std::string& folder)
{
    TBenchDispatcher dispatcher;
    platform::ScopedDispatcher useDispatcher(dispatcher);
    TBenchHost host(folder);
    bool ready = true;
    ruvobox::TJacketShow show(
        host, ready, "/nonexistent/", std::make_unique<ruvobox::TThreadJacketLoader>(dispatcher));
    show.SetUpJackets();
    TFigures figures;
    const size_t count = show.JacketFiles().size();
    for (size_t i = 0; i < count; ++i) {
        const Clock::time_point tick = Clock::now();
        show.timSlideShowTimer();
        const Clock::time_point ticked = Clock::now();
        dispatcher.WaitForPosts(i + 1);
        const Clock::time_point arrived = Clock::now();
        dispatcher.RunPending();
        const Clock::time_point painted = Clock::now();
        figures.longestStall
            = std::max({ figures.longestStall, Ms(ticked - tick), Ms(painted - arrived) });
        figures.changes.push_back(Ms(painted - tick));
        figures.mainWork.push_back(Ms(ticked - tick) + Ms(painted - arrived));
    }
    if (host.paints != static_cast<int>(count))
        std::fprintf(stderr, "ours: %d of %zu pictures painted\n", host.paints, count);
    Report("ours (worker, drawn size)", figures);
}

void RunPlain(const std::string& folder, bool scaledDecode)
{
    QImage surface(314, 406, QImage::Format_RGB888);
    surface.fill(Qt::black);
    const std::vector<std::string> names = ruvobox::ListJacketFiles(folder);
    TFigures figures;
    for (const std::string& name : names) {
        const Clock::time_point tick = Clock::now();
        QImageReader reader(QString::fromStdString(ruvobox::JacketPath(folder, name)));
        const QSize size = reader.size();
        const QSize fitted = ruvobox::FittedJacketSize(size.width(), size.height());
        if (scaledDecode)
            reader.setScaledSize(fitted);
        QImage picture = reader.read();
        if (picture.size() != fitted)
            picture = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        {
            QPainter painter(&surface);
            painter.fillRect(ruvobox::kJacketArea, QColor::fromRgb(ruvobox::kJacketBackground));
            painter.drawImage(ruvobox::kJacketArea.topLeft(), picture);
        }
        const double took = Ms(Clock::now() - tick);
        figures.longestStall = std::max(figures.longestStall, took);
        figures.changes.push_back(took);
        figures.mainWork.push_back(took);
    }
    Report(scaledDecode ? "QImageReader setScaledSize, main" : "QImageReader plain, main thread",
        figures);
}

// A photo-like picture: smooth colour fields with fine texture, different for every index.
QImage MakePicture(int index, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    unsigned state = 2654435761u * static_cast<unsigned>(index + 1);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = static_cast<int>((state >> 16) & 15);
            line[x] = qRgb((x * 255 / side + index * 37 + noise) & 255,
                (y * 255 / side + index * 11 + noise) & 255, ((x + y) * 127 / side + noise) & 255);
        }
    }
    return image;
}

int Orchestrate(int count, int side)
{
    char pattern[] = "/tmp/ruvobox-jackets-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    const std::filesystem::path pictures = root / "pictures";
    std::filesystem::create_directories(pictures);
    const Clock::time_point start = Clock::now();
    uintmax_t bytes = 0;
    // Encoding takes longer than decoding: a set of distinct pictures is made and copied under
    // the other names. Every file is still read and decoded on its own.
    const int distinct = std::min(count, kDistinctPictures);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pic%04d.jpg", i);
        if (i < distinct) {
            QImageWriter writer(QString::fromStdString((pictures / name).string()), "jpg");
            writer.setQuality(85);
            if (!writer.write(MakePicture(i, side))) {
                std::fprintf(stderr, "cannot write %s\n", name);
                return 1;
            }
        } else {
            char source[32];
            std::snprintf(source, sizeof source, "pic%04d.jpg", i % distinct);
            std::filesystem::copy_file(pictures / source, pictures / name);
        }
        bytes += std::filesystem::file_size(pictures / name);
    }
    std::printf("made %d pictures of %d x %d (%d distinct, %.1f MB) in %.1f s\n\n", count, side,
        side, distinct, bytes / 1048576.0, Ms(Clock::now() - start) / 1000);

    std::printf("%-34s %5s %9s %9s %9s %9s %11s %9s\n", "path (one process each)", "pics",
        "mean ms", "median", "p95", "main med", "max stall", "peak MB");
    for (const char* mode : { "ours", "plain", "scaled" }) {
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--run", mode, QString::fromStdString(pictures.string()) });
        child.waitForFinished(-1);
    }

    // Start-up with 10,000 pictures: their names are listed, nothing is opened.
    const std::filesystem::path many = root / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(many / ("p" + std::to_string(i) + ".jpg"));
    std::vector<double> listings;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point t = Clock::now();
        const size_t n = ruvobox::ListJacketFiles(many.string()).size();
        listings.push_back(Ms(Clock::now() - t));
        if (n != 10000)
            std::fprintf(stderr, "listed %zu of 10000\n", n);
    }
    std::sort(listings.begin(), listings.end());
    std::printf("\nlisting 10,000 picture names at start-up: median %.1f ms of 5\n", listings[2]);
    const std::vector<std::string> names = ruvobox::ListJacketFiles(many.string());
    const Clock::time_point t = Clock::now();
    const std::vector<std::string> keys = ruvobox::JacketNameKeys(names);
    std::printf("match keys of 10,000 names (once per listing): %.1f ms\n", Ms(Clock::now() - t));

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--run") {
        const std::string mode = argv[2];
        if (mode == "ours")
            RunOurs(argv[3]);
        else
            RunPlain(argv[3], mode == "scaled");
        return 0;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int side = argc > 2 ? std::max(16, std::atoi(argv[2])) : 3000;
    return Orchestrate(count, side);
}
