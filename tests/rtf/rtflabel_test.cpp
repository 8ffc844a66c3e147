// The RTF label: the laid-out document's text and character formats, the fonts it resolves to
// on this machine, transparency, mouse handling and word wrap.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "captions.h"
#include "platform/text/text.h"
#include "platform/ui/rtflabel.h"

namespace {

// Creates one QApplication for the whole process on the first call and never deletes it, so the
// widgets of every test share it. argc and argv are static because QApplication keeps using them
// after construction.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "rtflabel_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = nullptr;
    if (!app)
        app = new QApplication(argc, argv);
}

class RtfLabelTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureApplication(); }
};

// One text fragment of a laid-out block, holding the parts of its character format that the tests
// compare. firstFamily is empty when the format names no family.
struct TFragment
{
    QString text;
    bool bold;
    bool italic;
    QColor color;
    double points;
    QString firstFamily;
};

// Returns one inner vector per block in document order, even for a block with no fragments, so an
// empty paragraph appears as an empty entry. Any weight at QFont::Bold or above counts as bold.
std::vector<std::vector<TFragment>> Blocks(const QTextDocument& doc)
{
    std::vector<std::vector<TFragment>> blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        blocks.emplace_back();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            const QStringList families = cf.fontFamilies().toStringList();
            blocks.back().push_back({ f.text(), cf.fontWeight() >= QFont::Bold, cf.fontItalic(),
                cf.foreground().color(), cf.fontPointSize(),
                families.isEmpty() ? QString() : families.first() });
        }
    }
    return blocks;
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

TEST_F(RtfLabelTest, TitleCaptionLaysOutBoldBlueTitleAndBlackArtist)
{
    platform::TRtfLabelB label;
    label.resize(213, 18);
    // The title holds a backslash and braces, which must survive escaping and layout as literal
    // text.
    const std::string rtf = TitleCaption("ソ表\\{x}", "ボマ");
    label.SetRtfText(rtf);
    EXPECT_EQ(label.RtfText(), rtf);
    // The trailing "\n" comes from the template's last \par, which opens a second, empty block.
    EXPECT_EQ(label.PlainText(), Q("ソ表\\{x}/ボマ\n"));
    const auto blocks = Blocks(label.Document());
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[0].size(), 2u);
    EXPECT_EQ(blocks[0][0].text, Q("ソ表\\{x}"));
    EXPECT_TRUE(blocks[0][0].bold);
    EXPECT_EQ(blocks[0][0].color, QColor(0, 0, 255));
    // \fs20 is twenty half-points, so 10 points; the closing block's \fs16 likewise gives 8.
    EXPECT_EQ(blocks[0][0].points, 10.0);
    EXPECT_EQ(blocks[0][0].firstFamily, Q("IPAPGothic"));
    EXPECT_EQ(blocks[0][1].text, Q("/ボマ"));
    EXPECT_FALSE(blocks[0][1].bold);
    EXPECT_EQ(blocks[0][1].color, QColor(0, 0, 0));
    // The empty last paragraph carries the size of its mark.
    EXPECT_TRUE(blocks[1].empty());
    EXPECT_EQ(label.Document().lastBlock().charFormat().fontPointSize(), 8.0);
}

TEST_F(RtfLabelTest, SongCaptionShowsEveryLineWithItsFormat)
{
    platform::TRtfLabelB label;
    label.resize(293, 289);
    // The trailing newlines come from the template's empty closing paragraphs.
    label.SetRtfText(SongCaption("----", "表{ソ}", "演者\\名", "作詞家", "摘要"));
    EXPECT_EQ(
        label.PlainText(), Q("[----]\n曲名=表{ソ}\n演者=演者\\名\n作詩=作詞家\n摘要=摘要\n\n\n\n"));
    const auto blocks = Blocks(label.Document());
    ASSERT_GE(blocks.size(), 5u);
    // Block 2 is the artist line: a label fragment, then the value in the colour table's green
    // entry. In block 3 only the value after "=" is italic.
    ASSERT_EQ(blocks[2].size(), 2u);
    EXPECT_EQ(blocks[2][1].text, Q("演者\\名"));
    EXPECT_EQ(blocks[2][1].color, QColor(0, 128, 0));
    ASSERT_EQ(blocks[3].size(), 2u);
    EXPECT_TRUE(blocks[3][1].italic);
    EXPECT_FALSE(blocks[3][0].italic);
}

TEST_F(RtfLabelTest, TemplateFacesResolveToInstalledJapaneseFonts)
{
    const struct
    {
        const char* face;
        const char* expectedFirst;
    } cases[] = {
        { "MS UI Gothic", "IPAPGothic" },
        { "MS Sans Serif", "IPAPGothic" },
        { "ＭＳ ゴシック", "IPAGothic" },
        { "ＭＳ 明朝", "IPAMincho" },
        { "MS Mincho", "IPAMincho" },
        { "Times New Roman", "IPAPMincho" },
        { "", "IPAPGothic" },
        { "Some Unknown Face", "Some Unknown Face" },
    };
    const QString installed[]
        = { Q("IPAPGothic"), Q("IPAGothic"), Q("IPAPMincho"), Q("IPAMincho") };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        // RtfFontFamilies turns an RTF face name into a list of families whose first entry is the
        // expected substitute. An unknown face stays first as given, and an empty face gets the
        // same first family as the first case.
        const QStringList families = platform::RtfFontFamilies(c.face);
        ASSERT_FALSE(families.isEmpty());
        EXPECT_EQ(families.first(), Q(c.expectedFirst));
        QFont font;
        font.setFamilies(families);
        font.setPointSize(10);
        // QFontInfo reports the family actually used. It must be one of the installed ones even
        // for the unknown face, and it must hold both test characters.
        const QString resolved = QFontInfo(font).family();
        EXPECT_NE(
            std::find(std::begin(installed), std::end(installed), resolved), std::end(installed))
            << resolved.toStdString();
        const QFontMetrics metrics(font);
        EXPECT_TRUE(metrics.inFontUcs4(U'ソ'));
        EXPECT_TRUE(metrics.inFontUcs4(U'表'));
    }
}

TEST_F(RtfLabelTest, TransparentAndWithoutMouseInteraction)
{
    QWidget parent;
    parent.resize(300, 100);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    parent.setPalette(palette);
    // The label spans (10,10) to (209,49) and its text is one character at its top left. Pixel
    // (205,45) therefore lies inside the label but away from the text, and must show the parent's
    // magenta fill.
    platform::TRtfLabelB label(&parent);
    label.setGeometry(10, 10, 200, 40);
    label.SetRtfText("{\\rtf1 x}");
    // Nothing of the label covers the parent where it has no text.
    const QImage image = parent.grab().toImage();
    EXPECT_EQ(image.pixelColor(205, 45), QColor(255, 0, 255));
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
    // A press goes on to the parent (the skin window drags by it).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(15, 15), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &press);
    EXPECT_FALSE(press.isAccepted());
}

TEST_F(RtfLabelTest, WrapsWithinItsWidth)
{
    platform::TRtfLabelB label;
    label.resize(120, 20);
    label.show();
    label.SetRtfText("{\\rtf1\\fs20 "
        + platform::RtfEscape(
            platform::Utf8ToAnsi("長い曲名が一行に収まらないときは折り返して表示します"))
        + "}");
    // doc stays a reference to the label's document across the resize below, so the label must lay
    // out that same document again at the new width.
    const QTextDocument& doc = label.Document();
    EXPECT_LE(doc.size().width(), 120.0);
    EXPECT_GT(doc.firstBlock().layout()->lineCount(), 1);
    const int linesNarrow = doc.firstBlock().layout()->lineCount();
    label.resize(600, 20);
    EXPECT_LT(doc.firstBlock().layout()->lineCount(), linesNarrow);
}

TEST_F(RtfLabelTest, ASingleLineIsCutWithAnEllipsisAndComesBackWhole)
{
    platform::TRtfLabelB label;
    label.resize(120, 18);
    // Single-line mode is set before the text, and the closing \par adds no block. The result is
    // one block with one line no wider than the label.
    label.SetSingleLine(true);
    label.show();
    const char* titleText = "長い曲名が一行に収まらないときは省略して表示します";
    const std::string title = platform::Utf8ToAnsi(titleText);
    label.SetRtfText("{\\rtf1\\b\\fs20 " + platform::RtfEscape(title) + "\\b0 /Artist\\par}");
    const QTextDocument& doc = label.Document();
    EXPECT_EQ(doc.blockCount(), 1);
    EXPECT_EQ(doc.firstBlock().layout()->lineCount(), 1);
    EXPECT_LE(doc.idealWidth(), 120.0);
    const QString shown = label.PlainText();
    EXPECT_TRUE(shown.startsWith(Q("長い"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(Q("…"))) << shown.toStdString();
    // The cut keeps the look of the text it ends.
    EXPECT_EQ(Blocks(doc)[0].back().bold, true);
    // Wide enough, the whole text shows again, unchanged.
    label.resize(2000, 18);
    // Unlike the title caption test, there is no trailing newline here, since in single-line mode
    // the paragraph end adds nothing.
    EXPECT_EQ(label.PlainText(), Q(titleText) + Q("/Artist"));
    // A short text is never cut.
    label.resize(120, 18);
    label.SetRtfText("{\\rtf1\\fs20 Song}");
    EXPECT_EQ(label.PlainText(), Q("Song"));
}

TEST_F(RtfLabelTest, MalformedTextShowsWhatCanBeShown)
{
    // This is 102400 opening braces. Every case must give exactly one block and a non-null grab.
    // The same label is reused, so each SetRtfText replaces the previous case's content.
    const std::string deep(100 * 1024, '{');
    const struct
    {
        const char* name;
        std::string rtf;
        const char* plain;
    } cases[] = {
        { "unbalanced braces", "{\\rtf1{\\b a}}}b{", "ab" },
        { "cut escape", "{\\rtf1 a\\'8", "a" },
        { "huge size", "{\\rtf1\\fs99999999 a}", "a" },
        { "100 KB of nesting", "{\\rtf1 a" + deep + "b", "ab" },
        { "line breaks stay in the paragraph", "{\\rtf1 a\\line b\\'0d\\'0ac}", "a\nb\nc" },
    };
    platform::TRtfLabelB label;
    label.resize(213, 18);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        label.SetRtfText(c.rtf);
        EXPECT_EQ(label.PlainText(), Q(c.plain));
        EXPECT_EQ(label.Document().blockCount(), 1);
        EXPECT_FALSE(label.grab().isNull());
    }
}

} // namespace
