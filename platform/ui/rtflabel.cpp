#include "platform/ui/rtflabel.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>

#include "platform/ui/rtfreader.h"

namespace platform {
namespace {

    // Face name reduced for comparison: full-width ASCII made half-width, blanks removed,
    // ASCII letters in lower case ("ＭＳ Ｐゴシック" -> "msｐゴシック" -> "mspゴシック").
    QString FaceKey(std::string_view face)
    {
        QString key;
        for (QChar c : QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()))) {
            char16_t u = c.unicode();
            if (u >= 0xFF01 && u <= 0xFF5E)
                u = static_cast<char16_t>(u - 0xFEE0);
            if (u == u' ' || u == 0x3000)
                continue;
            if (u >= u'A' && u <= u'Z')
                u = static_cast<char16_t>(u - u'A' + u'a');
            key.append(QChar(u));
        }
        return key;
    }

    const QStringList kProportionalGothic
        = { QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic") };
    const QStringList kFixedGothic = { QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic") };
    // Mincho faces are used when installed; otherwise the Gothic faces carry the glyphs.
    const QStringList kProportionalMincho = { QStringLiteral("IPAPMincho"),
        QStringLiteral("IPAMincho"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic") };
    const QStringList kFixedMincho = { QStringLiteral("IPAMincho"), QStringLiteral("IPAPMincho"),
        QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic") };

    QTextCharFormat CharFormat(const TRtfRun& run)
    {
        QTextCharFormat format;
        format.setFontFamilies(RtfFontFamilies(run.fontFace));
        format.setFontPointSize(run.halfPoints / 2.0);
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(run.italic);
        format.setForeground(QColor(static_cast<QRgb>(run.rgb | 0xFF000000u)));
        return format;
    }

    // Line breaks inside a run stay inside its paragraph.
    QString RunText(const std::u16string& text)
    {
        QString s = QString::fromStdU16String(text);
        s.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        s.replace(QChar(u'\r'), QChar::LineSeparator);
        s.replace(QChar(u'\n'), QChar::LineSeparator);
        return s;
    }

} // namespace

QStringList RtfFontFamilies(std::string_view face)
{
    const QString key = FaceKey(face);
    static const QStringList proportionalGothic = { QStringLiteral("msuigothic"),
        QStringLiteral("mspgothic"), QString::fromUtf8("mspゴシック"),
        QStringLiteral("mssansserif"), QStringLiteral("msshelldlg"), QStringLiteral("msshelldlg2"),
        QStringLiteral("tahoma"), QStringLiteral("arial"), QString::fromUtf8("メイリオ"),
        QStringLiteral("meiryo"), QStringLiteral("meiryoui") };
    static const QStringList fixedGothic
        = { QStringLiteral("msgothic"), QString::fromUtf8("msゴシック") };
    static const QStringList proportionalMincho = { QStringLiteral("mspmincho"),
        QString::fromUtf8("msp明朝"), QStringLiteral("timesnewroman"), QStringLiteral("msserif"),
        QStringLiteral("century") };
    static const QStringList fixedMincho
        = { QStringLiteral("msmincho"), QString::fromUtf8("ms明朝") };
    if (key.isEmpty() || proportionalGothic.contains(key))
        return kProportionalGothic;
    if (fixedGothic.contains(key))
        return kFixedGothic;
    if (proportionalMincho.contains(key))
        return kProportionalMincho;
    if (fixedMincho.contains(key))
        return kFixedMincho;
    QStringList families = { QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())) };
    families += kProportionalGothic;
    return families;
}

TRtfLabelB::TRtfLabelB(QWidget* parent)
    : QWidget(parent)
{
    // Drawn over the skin: nothing of its own behind the text.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    QFont base;
    base.setFamilies(kProportionalGothic);
    base.setPointSizeF(12);
    m_document.setDefaultFont(base);
    m_document.setTextWidth(width());
}

void TRtfLabelB::SetSingleLine(bool singleLine)
{
    if (singleLine == m_singleLine)
        return;
    m_singleLine = singleLine;
    QTextOption option = m_document.defaultTextOption();
    option.setWrapMode(singleLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document.setDefaultTextOption(option);
    Lay();
}

void TRtfLabelB::SetRtfText(const std::string& rtf)
{
    m_rtf = rtf;
    Lay();
}

void TRtfLabelB::Lay()
{
    const std::string& rtf = m_rtf;
    m_document.clear();
    QTextCursor cursor(&m_document);
    bool first = true;
    bool blockOpen = false; // a paragraph ended and the next one is not yet begun
    for (const TRtfRun& run : ParseRtf(rtf)) {
        QTextCharFormat format = CharFormat(run);
        if (blockOpen)
            cursor.insertBlock(QTextBlockFormat(), format);
        else if (first)
            cursor.setBlockCharFormat(format);
        first = false;
        blockOpen = false;
        if (!run.text.empty())
            cursor.insertText(RunText(run.text), format);
        // The last paragraph mark ends the document without opening an empty paragraph.
        blockOpen = run.paragraphEnd;
    }
    m_document.setTextWidth(width());
    ElideToWidth();
    updateGeometry();
    update();
}

void TRtfLabelB::ElideToWidth()
{
    if (!m_singleLine || width() <= 0 || m_document.idealWidth() <= width())
        return;
    const QTextBlock block = m_document.firstBlock();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return;
    const QString ellipsis = QStringLiteral("\u2026");
    QTextCursor cursor(&m_document);
    cursor.setPosition(block.position() + 1);
    const QTextCharFormat format = cursor.charFormat();
    const qreal room
        = std::max<qreal>(0, width() - QFontMetricsF(format.font()).horizontalAdvance(ellipsis));
    const int cut = layout->lineAt(0).xToCursor(room, QTextLine::CursorBetweenCharacters);
    // What follows the cut (and any further paragraph) gives way to the ellipsis, in the look of
    // the text before it.
    cursor.setPosition(block.position() + std::max(0, cut));
    const QTextCharFormat before = cursor.charFormat();
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(ellipsis, cut > 0 ? before : format);
}

QString TRtfLabelB::PlainText() const { return m_document.toPlainText(); }

QSize TRtfLabelB::sizeHint() const
{
    return QSize(width() > 0 ? width() : static_cast<int>(m_document.idealWidth()),
        static_cast<int>(m_document.size().height() + 0.5));
}

void TRtfLabelB::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(rect());
    m_document.documentLayout()->draw(&painter, context);
}

void TRtfLabelB::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A single line is cut for its width: laid again from the whole text.
    if (m_singleLine)
        Lay();
    else
        m_document.setTextWidth(width());
}

} // namespace platform
