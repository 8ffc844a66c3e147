// The Qt stand-ins' own behaviour that the forms rely on: grid cells and comma text, row
// selection, timers on the dispatcher, the ANSI conversions, the Qt dispatcher's waits.

#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "guitestapp.h"
#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "platform/ui/qtansi.h"
#include "platform/ui/qtdialogprovider.h"
#include "platform/ui/qtdispatcher.h"
#include "platform/ui/stringgrid.h"
#include "ruvobox/shell/idlehook.h"

namespace {

class UiControlsTest : public FormFixture
{
};

// Ansi turns the UTF-8 literal into the form's ANSI bytes; the text mixes full-width and
// half-width characters, and the bytes must convert to the same QString and back to the same
// bytes.
TEST_F(UiControlsTest, AnsiTextCrossesToQtAndBackUnchanged)
{
    const std::string ansi = Ansi("ジャケット画像→表示　ｼｽﾃﾑ情報 ソ表");
    const QString shown = platform::AnsiToQString(ansi);
    EXPECT_EQ(shown, QString::fromUtf8("ジャケット画像→表示　ｼｽﾃﾑ情報 ソ表"));
    EXPECT_EQ(platform::QStringToAnsi(shown), ansi);
    // A character CP932 lacks is held by a code of its own and comes back as itself.
    const std::string accented = platform::QStringToAnsi(QString::fromUtf8("a\u00e9b"));
    // No '?' in the bytes means the accented letter was not swapped for the usual substitute
    // character.
    EXPECT_EQ(accented.find('?'), std::string::npos);
    EXPECT_EQ(platform::AnsiToQString(accented), QString::fromUtf8("a\u00e9b"));
}

TEST_F(UiControlsTest, AnEditBoxShowsTheBeginningOfALongText)
{
    QWidget parent;
    platform::TEdit edit(&parent);
    edit.resize(60, 18);
    // The parent is shown so the edit has real geometry. At 60 pixels the 17-character text cannot
    // fit, so a cursor left at the end would scroll the start out of view.
    parent.show();
    edit.SetText("N30BD02184860C500");
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_EQ(edit.Text(), "N30BD02184860C500");
}

TEST_F(UiControlsTest, GridCommaTextCellsAndRowCount)
{
    platform::TStringGrid grid(nullptr);
    grid.SetColCount(4);
    grid.SetRowCount(3);
    const struct
    {
        const char* text;
        std::vector<std::string> cells;
    } cases[] = {
        { "001,,,", { "001", "", "", "" } },
        { "\"a,b\",x", { "a,b", "x", "", "" } },
        { "\"say \"\"hi\"\"\",2", { "say \"hi\"", "2", "", "" } },
        { "", { "", "", "", "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from four "old" cells, so every expected empty cell proves that
        // SetRowCommaText overwrote it rather than leaving it alone.
        grid.SetRowCells(1, { "old", "old", "old", "old" });
        grid.SetRowCommaText(1, c.text);
        // Cells the text does not reach come back empty. Quotes keep a comma inside a cell, and a
        // doubled quote inside quotes gives one quote.
        EXPECT_EQ(grid.RowCells(1), c.cells);
    }
    grid.SetCell(2, 2, "x");
    // Shrinking to two rows drops row 2, so when it grows back to three rows the cell is empty
    // instead of "x".
    grid.SetRowCount(2);
    EXPECT_EQ(grid.Cell(2, 2), "");
    grid.SetRowCount(3);
    EXPECT_EQ(grid.Cell(2, 2), "");
    // A read outside the grid gives an empty string, not a failure.
    EXPECT_EQ(grid.Cell(9, 9), "");
}

TEST_F(UiControlsTest, GridKeysMoveTheSelectionAfterTheFormsHandlerAndReportIt)
{
    platform::TStringGrid grid(nullptr);
    grid.SetColCount(4);
    grid.SetRowCount(5);
    grid.resize(300, 200);
    grid.SetRow(2);
    int clicks = 0;
    int seenRow = 0;
    grid.OnClick = [&]() { ++clicks; };
    grid.OnKeyDown = [&](int& key, Qt::KeyboardModifiers) {
        // The handler runs before the move, so it sees row 2. Setting key to 0 would stop the grid
        // from acting on the key.
        seenRow = grid.Row();
        if (key == Qt::Key_Delete)
            key = 0;
    };
    // Shift does not turn the move into anything other than a one-row step.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&grid, &down);
    EXPECT_EQ(seenRow, 2);
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks, 1);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &up);
    QCoreApplication::sendEvent(&grid, &up);
    // From row 3 the Ups reach 2 and then 1, and the third one cannot move. Clicks go 1→2→3 and
    // not to 4, so a key that leaves the row in place reports nothing.
    QCoreApplication::sendEvent(&grid, &up);
    // The header row is never selected.
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(clicks, 3);
}

TEST_F(UiControlsTest, GridMapsPointsToCellsBelowTheFixedHeader)
{
    platform::TStringGrid grid(nullptr);
    grid.SetColCount(4);
    grid.SetRowCount(26);
    grid.SetDefaultRowHeight(15);
    const int widths[] = { 24, 36, 213, 1 };
    for (int c = 0; c < 4; ++c)
        grid.SetColWidth(c, widths[c]);
    grid.resize(300, 300);
    int col = -1;
    int row = -1;
    // x=30 is past column 0's 24 pixels and inside column 1's 36, and y=5 is inside the 15-pixel
    // header row, so the point maps to (1, 0).
    ASSERT_TRUE(grid.MouseToCell(QPoint(30, 5), &col, &row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 0);
    const QRect cell = grid.CellRect(2, 3);
    ASSERT_FALSE(cell.isEmpty());
    // The centre of CellRect must map back to the same cell, so the two calls agree on the header
    // offset and the column widths.
    ASSERT_TRUE(grid.MouseToCell(cell.center(), &col, &row));
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 3);
}

TEST_F(UiControlsTest, GridDrawsEveryVisibleCellThroughTheFormsHandler)
{
    platform::TStringGrid grid(nullptr);
    grid.SetColCount(4);
    grid.SetRowCount(26);
    grid.SetDefaultRowHeight(15);
    // At 120 pixels high with 15-pixel rows, only about eight of the 26 rows fit, which lets the
    // test check that the hidden rows are skipped.
    grid.resize(300, 120);
    grid.SetRow(2);
    struct Drawn
    {
        int col;
        int row;
        bool fixed;
        bool selected;
    };
    std::vector<Drawn> drawn;
    grid.OnDrawCell = [&](int col, int row, const QRect& rect,
                          const platform::TStringGrid::DrawState& state, QPainter& painter) {
        drawn.push_back({ col, row, state.fixed, state.selected });
        painter.fillRect(rect, Qt::yellow);
    };
    // grab() paints the widget, and that paint calls OnDrawCell for each visible cell.
    const QImage picture = grid.grab().toImage();
    ASSERT_FALSE(drawn.empty());
    int headerCells = 0;
    for (const Drawn& d : drawn) {
        // Only the header row is fixed, and only the row set by SetRow(2) is selected.
        EXPECT_EQ(d.fixed, d.row == 0);
        EXPECT_EQ(d.selected, d.row == 2);
        headerCells += d.row == 0;
    }
    EXPECT_EQ(headerCells, 4);
    // Only the rows that fit are drawn, each with all four cells.
    EXPECT_LT(drawn.size(), 26u * 4);
    EXPECT_EQ(drawn.size() % 4, 0u);
    // What the handler painted is what the grid shows.
    const QRect cell = grid.CellRect(1, 1);
    // CellRect is in viewport coordinates, so its centre is mapped into the grid's own coordinates
    // before the grabbed image is read.
    EXPECT_EQ(picture.pixelColor(grid.viewport()->mapTo(&grid, cell.center())), QColor(Qt::yellow));
}

TEST_F(UiControlsTest, TimerRunsOnTheDispatcherAndRestartsWhenItsIntervalChanges)
{
    platform::TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&]() { ++ticks; };
    // The interval is set while the timer is disabled, so the next 1000 ms give no ticks.
    timer.SetInterval(500);
    m_clock->Advance(1000);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    m_clock->Advance(1000);
    // Once enabled, 1000 ms at a 500 ms interval gives two ticks.
    EXPECT_EQ(ticks, 2);
    m_clock->Advance(300);
    // This change comes 300 ms into a period. Without a restart the next tick would fall 200 ms
    // later. With the restart it falls a full 1000 ms after the change, so 900 ms gives nothing
    // and 100 ms more gives tick 3.
    timer.SetInterval(1000);
    m_clock->Advance(900);
    EXPECT_EQ(ticks, 2);
    m_clock->Advance(100);
    EXPECT_EQ(ticks, 3);
    timer.SetEnabled(false);
    m_clock->Advance(5000);
    EXPECT_EQ(ticks, 3);
}

TEST_F(UiControlsTest, PictureButtonSizesItselfAndSwapsPicturesByState)
{
    platform::TImgBtn button(nullptr);
    QPixmap normal(22, 17);
    normal.fill(Qt::red);
    QPixmap hover(22, 17);
    hover.fill(Qt::green);
    QPixmap down(22, 17);
    down.fill(Qt::blue);
    button.SetPictures(normal, hover, down);
    // SetPictures sizes the button to the 22×17 pictures.
    EXPECT_EQ(button.size(), QSize(22, 17));
    int clicks = 0;
    button.OnClick = [&]() { ++clicks; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &press);
    // While the button is pressed it shows the down picture (blue).
    EXPECT_EQ(button.Picture().toImage().pixelColor(1, 1), QColor(Qt::blue));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &release);
    // A release over the button counts as one click and switches to the hover picture (green),
    // because the pointer is still over it. ShowNormal then puts back the red picture.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.Picture().toImage().pixelColor(1, 1), QColor(Qt::green));
    button.ShowNormal();
    EXPECT_EQ(button.Picture().toImage().pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(UiControlsTest, FilterTextBecomesQtFilterList)
{
    // Each pattern once, in the form the dialog reads (blanks between patterns).
    const QStringList filters = platform::QtFilterList(
        Ansi("ヘルプ(*.mht)|*.mht|Mp3/Wav(*.mp3;*.wav)|*.mp3;*.wav|Text|*.txt|すべて(*.*)|*.*"));
    // A description that already holds its patterns in parentheses is kept, with ';' turned into
    // blanks. "Text" has none, so " (*.txt)" is added.
    EXPECT_EQ(filters,
        QStringList({ QString::fromUtf8("ヘルプ(*.mht)"), QStringLiteral("Mp3/Wav(*.mp3 *.wav)"),
            QStringLiteral("Text (*.txt)"), QString::fromUtf8("すべて(*.*)") }));
}

TEST(IdleHookTest, RunsOnceAfterEachBurstOfEventsAndNotInALoop)
{
    EnsureTestApplication();
    int idleCalls = 0;
    TIdleHook hook([&]() { ++idleCalls; });
    hook.Attach();
    QEventLoop loop;
    // A quiet loop: the hook runs after the first drain and then waits for other events.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(idleCalls, 1);
    // The upper bound catches a hook that keeps waking the loop and runs over and over.
    EXPECT_LE(idleCalls, 5);
    // A posted call counts as activity: one more idle call follows it.
    const int before = idleCalls;
    // A zero-delay single shot is the activity, and one more idle call must follow it.
    QTimer::singleShot(0, &loop, []() {});
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(idleCalls, before);
    EXPECT_LE(idleCalls, before + 5);
    // Detached, it stays quiet whatever happens.
    hook.Detach();
    const int detached = idleCalls;
    QTimer::singleShot(0, &loop, []() {});
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(idleCalls, detached);
}

TEST(QtDispatcherTest, PostFromAnotherThreadRunsOnTheLoopAndTimersStop)
{
    EnsureTestApplication();
    platform::QtDispatcher dispatcher;
    bool ran = false;
    // The thread is joined before any loop runs, so the posted call can only run when
    // ProcessEvents drains it on this thread.
    std::thread poster([&]() { dispatcher.Post([&]() { ran = true; }); });
    poster.join();
    // The wait ends when the posted call has run; the limit only guards a broken loop.
    for (int i = 0; i < 100 && !ran; ++i)
        dispatcher.ProcessEvents(10000);
    EXPECT_TRUE(ran);

    int ticks = 0;
    // id is declared before StartTimer so the lambda, capturing it by reference, can stop its own
    // timer on the third tick.
    platform::Dispatcher::TimerId id = 0;
    id = dispatcher.StartTimer(1, [&]() {
        if (++ticks == 3)
            dispatcher.StopTimer(id);
    });
    for (int i = 0; i < 1000 && ticks < 3; ++i)
        dispatcher.ProcessEvents(10000);
    EXPECT_EQ(ticks, 3);
    // A 1 ms timer would tick again within 20 ms if StopTimer had not taken effect.
    dispatcher.ProcessEvents(20);
    EXPECT_EQ(ticks, 3);
}

TEST_F(UiControlsTest, TextFieldDrawsAWideCaptionSmallerAndAnOverlongOneWithAnEllipsis)
{
    platform::TTransparentButton field(nullptr);
    field.setFont(platform::FormFont(12));
    // The field is 41×18 pixels. TextRect is the part of it that the caption's width and height
    // are checked against.
    platform::SetBounds(&field, 0, 0, 41, 18);
    const QRect area = field.TextRect();
    const struct
    {
        const char* name;
        const char* text;
        bool designSize;
        bool elided;
    } cases[] = {
        { "fits as designed", "曲=12", true, false },
        { "wider than the field", "曲=1000", false, false },
        { "too long even at the smallest size", "演奏あるいは一時中止中はできません", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field.SetCaption(Ansi(c.text));
        const QFont font = field.TextFont();
        const QString shown = field.ShownText();
        const QFontMetrics metrics(font);
        // Every caption as shown, whether at full size, shrunk or elided, fits the text area in
        // both width and height.
        EXPECT_LE(metrics.horizontalAdvance(shown), area.width());
        EXPECT_LE(metrics.height(), area.height());
        EXPECT_EQ(font.pixelSize() == 12, c.designSize) << font.pixelSize();
        // The font never goes below kMinCaptionPixels. Only a caption that is still too wide at
        // that size is cut, ending in '…' (U+2026).
        EXPECT_GE(font.pixelSize(), platform::kMinCaptionPixels);
        if (c.elided) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_EQ(font.pixelSize(), platform::kMinCaptionPixels);
        } else {
            EXPECT_EQ(shown, QString::fromUtf8(c.text));
        }
        if (!c.designSize && !c.elided) {
            // The largest size that fits: a pixel more would not.
            QFont bigger = font;
            bigger.setPixelSize(font.pixelSize() + 1);
            EXPECT_GT(QFontMetrics(bigger).horizontalAdvance(shown), area.width());
        }
    }
}

TEST_F(UiControlsTest, FitCaptionsShrinksOnlyCaptionsThatDoNotFitAndReportsTheHopelessOnes)
{
    QWidget form;
    form.setFont(platform::FormFont(12));
    // At 200 pixels this caption fits at the form's size of 12, so it must stay at 12.
    auto* roomy = new platform::TCheckBox(&form, Ansi("曲の演奏順番"));
    platform::SetBounds(roomy, 0, 0, 200, 17);
    auto* tight
        = new platform::TCheckBox(&form, Ansi("[CD演奏ﾓｰﾄﾞ]で起動する(OFF:MP3/WAV演奏ﾓｰﾄﾞ)"));
    platform::SetBounds(tight, 0, 20, 286, 17);
    // The label has its own size of 11, and FitCaptions shrinks it from that, not from the form's
    // 12.
    auto* label = new platform::TLabel(&form, "WMp3");
    label->setFont(platform::FormFont(11));
    platform::SetBounds(label, 0, 40, 30, 12);
    // Five full-width characters on a 20-pixel button cannot fit even at the smallest size, so
    // this is the one control reported back.
    auto* hopeless = new platform::TButton(&form, Ansi("キャンセル"));
    platform::SetBounds(hopeless, 0, 60, 20, 20);
    // A control of another window (a dialog owned by the form) is left alone.
    QWidget other(&form, Qt::Window);
    auto* elsewhere = new platform::TCheckBox(&other, Ansi("曲の演奏順番をシャッフルする"));
    elsewhere->setFont(platform::FormFont(12));
    platform::SetBounds(elsewhere, 0, 0, 40, 17);

    // FitCaptions returns only the controls that still do not fit. The hopeless button is still
    // set to the smallest size, as checked below.
    const std::vector<QWidget*> misfits = platform::FitCaptions(&form);
    EXPECT_EQ(misfits, std::vector<QWidget*> { hopeless });
    EXPECT_EQ(roomy->font().pixelSize(), 12);
    EXPECT_LT(tight->font().pixelSize(), 12);
    EXPECT_LE(tight->sizeHint().width(), tight->width());
    // Growing tight's font by one pixel must make it too wide, which shows FitCaptions picked the
    // largest size that fits and not just any smaller one.
    QFont bigger = tight->font();
    bigger.setPixelSize(bigger.pixelSize() + 1);
    tight->setFont(bigger);
    EXPECT_GT(tight->sizeHint().width(), tight->width()) << "not the largest size that fits";
    EXPECT_LT(label->font().pixelSize(), 11);
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("WMp3")), 30);
    EXPECT_EQ(hopeless->font().pixelSize(), platform::kMinCaptionPixels);
    EXPECT_EQ(elsewhere->font().pixelSize(), 12);
}

} // namespace
