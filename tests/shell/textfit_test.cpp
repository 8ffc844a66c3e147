// Every fixed text of the main window and the dialogs fits its control in the installed
// Japanese font: each caption is measured with QFontMetrics against the area its control draws
// it in.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "guitestapp.h"
#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "platform/ui/qtansi.h"

namespace {

// The family the forms are drawn in; scripts/setup installs it (fonts-ipafont-gothic). The
// version splash's title asks for Tahoma first, where a system has it.
const QString kJapaneseFamily = QStringLiteral("IPAPGothic");
const QString kTitleFamily = QStringLiteral("Tahoma");

struct TCaption
{
    QString text;
    QFont font;
    QSize room; // the area the control draws the caption in
};

QSize TextSize(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int height = metrics.height() + metrics.lineSpacing() * (int(lines.size()) - 1);
    return QSize(width, height);
}

// The caption of a control and the room its style gives it; nullopt for widgets without one.
std::optional<TCaption> CaptionOf(QWidget* w)
{
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        const QStyle::SubElement element = qobject_cast<QRadioButton*>(w)
            ? QStyle::SE_RadioButtonContents
            : QStyle::SE_CheckBoxContents;
        return TCaption { box->text(), box->font(),
            box->style()->subElementRect(element, &opt, box).size() };
    }
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        return TCaption { radio->text(), radio->font(),
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio).size() };
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        return TCaption { button->text(), button->font(),
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button).size() };
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.lineWidth = 1;
        opt.textAlignment = group->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = group->style()->subControlRect(
            QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        return TCaption { group->title(), group->font(),
            QSize(group->width() - label.left(), label.height()) };
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        return TCaption { label->text(), label->font(), room.size() };
    }
    if (auto* field = dynamic_cast<platform::TTransparentButton*>(w)) {
        // Drawn in the font the field chose for this caption, without an ellipsis.
        const QString text = platform::AnsiToQString(field->Caption());
        EXPECT_EQ(field->ShownText(), text);
        return TCaption { text, field->TextFont(), field->TextRect().size() };
    }
    if (auto* panel = dynamic_cast<platform::TPanel*>(w)) {
        return TCaption { platform::AnsiToQString(panel->Caption()), panel->font(),
            panel->contentsRect().size() };
    }
    return std::nullopt;
}

// Expects the control's current caption to fit its room, drawn in the pinned family.
void ExpectFits(QWidget* w)
{
    const std::optional<TCaption> caption = CaptionOf(w);
    if (!caption || caption->text.isEmpty())
        return;
    SCOPED_TRACE(std::string(w->metaObject()->className()) + " \"" + caption->text.toStdString()
        + "\" at " + std::to_string(w->x()) + "," + std::to_string(w->y()));
    // Measured in the face the form asks for, not in one the font configuration substitutes.
    const QString family = QFontInfo(caption->font).family();
    if (family != kJapaneseFamily) {
        EXPECT_EQ(family, kTitleFamily);
        EXPECT_FALSE(
            caption->text.contains(QRegularExpression(QStringLiteral("[^\\x{0}-\\x{7f}]"))));
    }
    const QSize need = TextSize(caption->font, caption->text);
    EXPECT_LE(need.width(), caption->room.width());
    EXPECT_LE(need.height(), caption->room.height());
}

class TextFitTest : public FormFixture
{
};

TEST_F(TextFitTest, EveryCaptionOfTheWindowAndTheDialogsFitsItsControl)
{
    Start();
    const struct
    {
        const char* name;
        QWidget* form;
    } forms[] = { { "main window", m_form.get() }, { "options", m_option.get() },
        { "version", m_version.get() } };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        for (QWidget* w : f.form->findChildren<QWidget*>()) {
            if (w->window() == f.form)
                ExpectFits(w);
        }
    }
}

TEST_F(TextFitTest, EveryFixedTextTheWindowShowsFitsItsField)
{
    Start();
    TForm1& f = *m_form;
    // Each field with the fixed texts it shows, the widest counts and times included.
    const struct
    {
        const char* name;
        QWidget* field;
        std::vector<const char*> texts; // UTF-8
    } cases[] = {
        { "lblCdTrack", f.lblCdTrack, { "WMp3", "T:00", "T:99" } },
        { "lblTime", f.lblTime, { "000:00/000:00", "999:59/999:59" } },
        { "lblStatusBar1", f.lblStatusBar1, { "0", "曲=0", "曲=999", "曲=9999" } },
        { "lblStatusBar2", f.lblStatusBar2, { "00:00", "時=00:00", "時=999:59" } },
        { "lblStatusBar3", f.lblStatusBar3,
            { "CD演奏モードです", "WAV/MP3演奏モードです", "音楽CDがありません",
                "ＣＤトレイが開かれました", "演奏あるいは一時中止中はできません",
                "LocalCDDB登録あり", "CDDB情報あり", "CD Track名を表示", "CD-TEXT取得Processエラー",
                "CDDB情報がない", "0 0" } },
        { "lblKindInfomation", f.lblKindInfomation,
            { "[--]", "[I3]", "[D3]", "[LD]", "[TX]", "[RD]", "[NI]" } },
        { "btnOnPlayingStr", f.btnOnPlayingStr, { "―", "＼", "｜", "／" } },
        { "lblMode", f.lblMode,
            { "不", "奏", "止", "停", "動", "否", "可", "入", "出", "変", "終", "挿", "開", "排",
                "認" } },
        { "lblAutoRun", f.lblAutoRun, { "CD自動起動", "Not CD自動起動" } },
        { "lblNumberOfImageFiles", f.lblNumberOfImageFiles, { "   0/   0", "9999/9999" } },
        { "version progress", m_version->Label5, { "000", "100" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* text : c.texts) {
            const std::string ansi = Ansi(text);
            if (auto* label = dynamic_cast<platform::TLabel*>(c.field))
                label->SetCaption(ansi);
            else if (auto* button = dynamic_cast<platform::TTransparentButton*>(c.field))
                button->SetCaption(ansi);
            else if (auto* panel = dynamic_cast<platform::TPanel*>(c.field))
                panel->SetCaption(ansi);
            else
                FAIL() << "no caption to set";
            ExpectFits(c.field);
        }
    }
}

} // namespace

namespace {

TEST_F(TextFitTest, EveryGridTextFitsItsColumn)
{
    Start();
    TForm1& f = *m_form;
    platform::TStringGrid& grid = *f.StringGrid1;
    // The fixed-pitch face of the same family (scripts/setup installs both).
    ASSERT_EQ(QFontInfo(grid.font()).family(), QStringLiteral("IPAGothic"));
    // Cells are drawn 2 pixels right of and below their corner.
    const struct
    {
        int col;
        std::vector<const char*> texts; // UTF-8
    } cases[] = {
        { 0, { "001", "025", "999" } },
        { 1, { "時間", "000:00", "003:59", "999:59" } },
    };
    const QFontMetrics metrics(grid.font());
    for (const auto& c : cases) {
        for (const char* text : c.texts) {
            SCOPED_TRACE(text);
            EXPECT_LE(2 + metrics.horizontalAdvance(QString::fromUtf8(text)), grid.ColWidth(c.col));
        }
    }
    EXPECT_LE(2 + metrics.height(), grid.DefaultRowHeight() + 1);
}

} // namespace
