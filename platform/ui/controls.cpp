/*
 * Wraps Qt widgets so that forms pass captions, hints and text as ANSI std::string, converting
 * with AnsiToQString and QStringToAnsi at each boundary. Event handlers are std::function members
 * that are called through Guarded, and only when set. TEdit and TMemo keep the ANSI text they were
 * given beside the QString the widget held right after setting it. While the widget still shows
 * that QString, the stored bytes are returned; after an edit, the widget's text is converted
 * instead. FitCaptions shrinks fonts with CaptionFits as its test, and TTimer starts and stops
 * timers on the current dispatcher.
 */
#include "controls.h"
#include "platform/ui/handlerguard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include "qtansi.h"

namespace platform {

void SetBounds(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
}

void SetHint(QWidget* widget, const std::string& hint) { widget->setToolTip(AnsiToQString(hint)); }

std::string Hint(const QWidget* widget) { return QStringToAnsi(widget->toolTip()); }

void SetFontColor(QWidget* widget, const QColor& color)
{
    // All three text roles are set because labels draw with WindowText, buttons with ButtonText
    // and edit boxes with Text.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void SetColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Button, color);
    widget->setPalette(pal);
    // Without auto-fill a child widget does not paint its Window role, so the colour would not
    // show.
    widget->setAutoFillBackground(true);
}

QFont FormFont(int pixelSize)
{
    QFont font(QStringLiteral("IPAPGothic"));
    // Qt uses the first family in this list that is installed; the generic sans-serif comes last
    // as the fallback.
    font.setFamilies({ QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("sans-serif") });
    font.setPixelSize(pixelSize);
    return font;
}

bool CaptionFits(const QWidget* control)
{
    // The metrics are used only for the height test of buttons.
    const QFontMetrics metrics(control->font());
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty())
            return true;
        // The label's size hint includes its margins, and both width and height must fit.
        const QSize need = label->sizeHint();
        return need.width() <= label->width() && need.height() <= label->height();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // Check boxes, radio buttons and push buttons; the style's size hint holds the
        // indicator, the spacing and the focus frame around the text.
        const bool isTextButton = qobject_cast<const QCheckBox*>(control)
            || qobject_cast<const QRadioButton*>(control)
            || qobject_cast<const QPushButton*>(control);
        // Other button kinds count as fitting and are never shrunk.
        if (button->text().isEmpty() || !isTextButton)
            return true;
        // Width is checked against the style's full size hint, but height only against one line of
        // the font.
        return button->sizeHint().width() <= button->width()
            && metrics.height() <= button->height();
    }
    return true;
}

std::vector<QWidget*> FitCaptions(QWidget* root)
{
    std::vector<QWidget*> misfits;
    // findChildren is recursive, so every descendant is visited, not only direct children.
    for (QWidget* control : root->findChildren<QWidget*>()) {
        // Descendants that are separate top-level windows have their own window and are left
        // alone.
        if (control->window() != root->window())
            continue;
        // Each pass takes one pixel off. A 12-pixel caption that fits only at 10 takes two passes.
        // A font sized in points reports pixelSize -1, so the loop stops at once.
        while (!CaptionFits(control)) {
            QFont font = control->font();
            if (font.pixelSize() <= kMinCaptionPixels)
                break;
            font.setPixelSize(font.pixelSize() - 1);
            control->setFont(font);
        }
        // Checked again because the loop can end at the minimum size with the caption still too
        // big.
        if (!CaptionFits(control))
            misfits.push_back(control);
    }
    return misfits;
}

TLabel::TLabel(QWidget* parent, const std::string& caption)
    : QLabel(AnsiToQString(caption), parent)
{
    setAutoFillBackground(false);
    // Plain text keeps characters such as "<" in a caption from being read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const std::string& caption) { setText(AnsiToQString(caption)); }

std::string TLabel::Caption() const { return QStringToAnsi(text()); }

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A click counts only when the button is released inside the label, so dragging off it before
    // releasing gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && OnClick)
        Guarded(this, [this] { OnClick(); });
}

void TLabel::mouseMoveEvent(QMouseEvent* event)
{
    // With a handler set, the base class never sees the move.
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    else
        QLabel::mouseMoveEvent(event);
}

TPanel::TPanel(QWidget* parent, Bevel bevel)
    : QFrame(parent)
{
    setAutoFillBackground(true);
    SetBevel(bevel);
}

void TPanel::SetBevel(Bevel bevel)
{
    switch (bevel) {
    case Bevel::None:
        setFrameStyle(QFrame::NoFrame);
        break;
    case Bevel::Raised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case Bevel::Lowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    }
    // Every bevel uses a one-pixel line.
    setLineWidth(1);
}

void TPanel::SetCaption(const std::string& caption)
{
    // The caption is kept as ANSI and converted only at paint time; update() schedules the
    // repaint.
    m_caption = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent* event)
{
    // The frame is drawn first so that the caption lies on top of it.
    QFrame::paintEvent(event);
    if (m_caption.empty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter, AnsiToQString(m_caption));
}

void TPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    else
        QFrame::mouseMoveEvent(event);
}

TButton::TButton(QWidget* parent, const std::string& caption)
    : QPushButton(AnsiToQString(caption), parent)
{
    connect(this, &QPushButton::clicked, this, [this]() {
        if (OnClick)
            Guarded(this, [this] { OnClick(); });
    });
}

std::string TButton::Caption() const { return QStringToAnsi(text()); }

TCheckBox::TCheckBox(QWidget* parent, const std::string& caption, bool checked)
    : QCheckBox(AnsiToQString(caption), parent)
{
    setChecked(checked);
}

std::string TCheckBox::Caption() const { return QStringToAnsi(text()); }

TRadioButton::TRadioButton(QWidget* parent, const std::string& caption, bool checked)
    : QRadioButton(AnsiToQString(caption), parent)
{
    setChecked(checked);
}

std::string TRadioButton::Caption() const { return QStringToAnsi(text()); }

TGroupBox::TGroupBox(QWidget* parent, const std::string& caption)
    : QGroupBox(AnsiToQString(caption), parent)
{
}

TEdit::TEdit(QWidget* parent, const std::string& text)
    : QLineEdit(AnsiToQString(text), parent)
{
}

// Returns the stored bytes only while the box still shows exactly the QString recorded by SetText.
// Text set through the constructor is not recorded, so it is always converted from the widget.
std::string TEdit::Text() const { return text() == m_shown ? m_ansi : QStringToAnsi(text()); }

void TEdit::SetText(const std::string& text)
{
    setText(AnsiToQString(text));
    // A text longer than the box shows its beginning (Qt leaves the cursor, and the view, at
    // the end).
    setCursorPosition(0);
    m_ansi = text;
    // Read back from the widget so that the comparison in Text uses the widget's own copy.
    m_shown = this->text();
}

void TEdit::SetHintText(const std::string& hint)
{
    m_hint = hint;
    // The hint is kept apart from the tooltip because converting the tooltip back may not give the
    // same bytes.
    setToolTip(AnsiToQString(hint));
}

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Without wrapping, each displayed line is one line of Lines().
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::textChanged, this, [this]() {
        if (OnChange)
            Guarded(this, [this] { OnChange(); });
    });
}

std::string TMemo::Text() const
{
    // Lines are joined with CR LF, as the class library's memo gives them.
    std::string result;
    // No break follows the last line, and an empty memo gives "". For example, lines {"a","b"}
    // give "a\r\nb".
    const auto lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        result += lines[i];
        if (i + 1 < lines.size())
            result += "\r\n";
    }
    return result;
}

void TMemo::SetText(const std::string& text)
{
    QString q = AnsiToQString(text);
    // CR LF must be replaced before a lone CR; otherwise "a\r\nb" would become two breaks.
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(q);
    m_ansi = text;
    m_shown = toPlainText();
}

void TMemo::AddLine(const std::string& line)
{
    // If the memo was edited since the last record, the converted widget text becomes the base
    // instead of m_ansi.
    const bool inStep = toPlainText() == m_shown;
    const std::string before = inStep ? m_ansi : Text();
    // In an empty document appendPlainText puts no break before the first line, so m_ansi must not
    // begin with CR LF either.
    const bool wasEmpty = toPlainText().isEmpty();
    appendPlainText(AnsiToQString(line));
    m_ansi = wasEmpty ? line : before + "\r\n" + line;
    m_shown = toPlainText();
}

std::vector<std::string> TMemo::Lines() const
{
    std::vector<std::string> lines;
    const QString all = toPlainText();
    // An empty memo has no lines, not one empty line.
    if (all.isEmpty())
        return lines;
    if (all == m_shown) {
        // The same line breaks as the widget's: CR LF, CR or LF each end a line.
        size_t start = 0;
        // The loop runs up to i == size so that the last line is pushed. A trailing break yields a
        // final empty line: "a\r\nb\rc\n" gives "a", "b", "c", "".
        for (size_t i = 0; i <= m_ansi.size(); ++i) {
            if (i == m_ansi.size() || m_ansi[i] == '\r' || m_ansi[i] == '\n') {
                lines.push_back(m_ansi.substr(start, i - start));
                if (i + 1 < m_ansi.size() && m_ansi[i] == '\r' && m_ansi[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
        }
        return lines;
    }
    // After an edit, toPlainText separates lines with "\n".
    for (const QString& line : all.split(QLatin1Char('\n')))
        lines.push_back(QStringToAnsi(line));
    return lines;
}

void TMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    // The base class always runs here, so dragging still selects text while a handler is set.
    QPlainTextEdit::mouseMoveEvent(event);
}

TSpinEdit::TSpinEdit(QWidget* parent, int minValue, int maxValue, int value)
    : QSpinBox(parent)
{
    setRange(minValue, maxValue);
    setValue(value);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void TSpinEdit::SetMaxLength(int digits)
{
    if (lineEdit())
        lineEdit()->setMaxLength(digits);
}

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
}

void TGauge::SetProgress(int progress)
{
    // Kept within 0..m_max, and repainted only on a change. With a max of 100, SetProgress(150)
    // stores 100.
    const int clamped = std::clamp(progress, 0, m_max);
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
}

void TGauge::SetMaxValue(int maxValue)
{
    // A max of at least 1 keeps paintEvent from dividing by zero, and progress is lowered to fit a
    // smaller max.
    m_max = std::max(1, maxValue);
    m_progress = std::min(m_progress, m_max);
    update();
}

void TGauge::SetForeColor(const QColor& color)
{
    m_fore = color;
    update();
}

void TGauge::SetBackColor(const QColor& color)
{
    m_back = color;
    update();
}

void TGauge::SetShowText(bool show)
{
    m_showText = show;
    update();
}

void TGauge::SetBorder(bool border)
{
    m_border = border;
    update();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect area = rect();
    if (m_border) {
        painter.setPen(Qt::black);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        // The border takes one pixel on each side away from the bar.
        area.adjust(1, 1, -1, -1);
    }
    painter.fillRect(area, m_back);
    // Integer division truncates. With an area 200 wide, progress 30 and max 100, the bar is 60
    // pixels and the text reads "30%".
    const int filled = area.width() * m_progress / m_max;
    painter.fillRect(QRect(area.left(), area.top(), filled, area.height()), m_fore);
    if (m_showText) {
        painter.setPen(Qt::black);
        painter.drawText(area, Qt::AlignCenter, QString::number(m_progress * 100 / m_max) + "%");
    }
}

TjanTracker::TjanTracker(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    // Without focus the keyboard cannot move the slider.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt emits actionTriggered only for user actions, not for setValue, so SetPosition never
    // reaches OnChange through this path.
    connect(this, &QSlider::actionTriggered, this, [this](int) {
        // actionTriggered comes before the value changes; report after it.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (OnChange)
                    Guarded(this, [this] { OnChange(); });
            },
            Qt::QueuedConnection);
    });
}

void TjanTracker::SetPosition(int position)
{
    // Blocking keeps valueChanged from reaching any other connection.
    const QSignalBlocker block(this);
    setValue(position);
}

void TjanTracker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int mid = height() / 2;
    // Track: a sunken groove, lit to the left of the thumb.
    const int thumbW = 8;
    const int span = std::max(1, maximum() - minimum());
    // Example: width 108, range 0..100 and value 50 give x = 100 * 50 / 100 = 50. The lit groove
    // then ends at the thumb's centre, x + 4 = 54.
    const int x = (width() - thumbW) * (value() - minimum()) / span;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 70));
    painter.drawRoundedRect(QRectF(0, mid - 2, width(), 4), 2, 2);
    painter.setBrush(QColor(0, 200, 255));
    painter.drawRoundedRect(QRectF(0, mid - 2, x + thumbW / 2, 4), 2, 2);
    painter.setBrush(QColor(230, 230, 235));
    painter.setPen(QColor(90, 90, 100));
    // The thumb is drawn last, over the groove; the half-pixel offsets give a sharp one-pixel
    // outline when antialiased.
    painter.drawRoundedRect(QRectF(x + 0.5, 1.5, thumbW - 1, height() - 3), 2, 2);
}

TComboBox::TComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

void TComboBox::SetItems(const std::vector<std::string>& items)
{
    // After clear the list is empty, and adding the first item makes it current.
    clear();
    for (const std::string& item : items)
        addItem(AnsiToQString(item));
}

std::vector<std::string> TComboBox::Items() const
{
    std::vector<std::string> items;
    for (int i = 0; i < count(); ++i)
        items.push_back(QStringToAnsi(itemText(i)));
    return items;
}

std::string TComboBox::Text() const { return QStringToAnsi(currentText()); }

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
}

void TImage::SetPicture(const QImage& picture)
{
    Picture = picture;
    // A null picture leaves the widget's size as it was.
    if (AutoSize && !picture.isNull())
        resize(picture.size());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    // A null picture draws nothing; the widget paints no background of its own.
    if (Picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, Picture);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    else
        QWidget::mouseMoveEvent(event);
}

TMenuItem::TMenuItem(QObject* parent, const std::string& caption, std::function<void()> onClick)
    : QAction(AnsiToQString(caption), parent)
    , OnClick(std::move(onClick))
{
    connect(this, &QAction::triggered, this, [this]() {
        if (OnClick)
            Guarded(this, [this] { OnClick(); });
    });
}

void TMenuItem::SetChecked(bool checked)
{
    // An item becomes checkable on its first SetChecked.
    setCheckable(true);
    setChecked(checked);
}

std::string TMenuItem::Caption() const { return QStringToAnsi(text()); }

TPopupMenu::TPopupMenu(QWidget* parent)
    : QMenu(parent)
{
}

TMenuItem* TPopupMenu::AddItem(const std::string& caption, std::function<void()> onClick)
{
    // Parented to the menu, the item is deleted with it.
    auto* item = new TMenuItem(this, caption, std::move(onClick));
    addAction(item);
    return item;
}

TPopupMenu* TPopupMenu::AddSubMenu(const std::string& caption)
{
    auto* sub = new TPopupMenu(this);
    sub->setTitle(AnsiToQString(caption));
    addMenu(sub);
    return sub;
}

// Stopping here unregisters the dispatcher callback, which captures this.
TTimer::~TTimer() { Stop(); }

void TTimer::SetEnabled(bool enabled)
{
    // Repeating the current state does nothing, so a second enable does not restart the interval.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        Restart();
    else
        Stop();
}

void TTimer::SetInterval(int intervalMs)
{
    if (intervalMs == m_interval)
        return;
    m_interval = intervalMs;
    if (m_enabled)
        Restart();
}

void TTimer::Restart()
{
    // Stopping first keeps at most one dispatcher timer per TTimer.
    Stop();
    // An interval of 0 never fires, as with the class library's timer.
    if (!m_enabled || m_interval <= 0)
        return;
    // OnTimer is called directly here, not through Guarded.
    m_id = CurrentDispatcher().StartTimer(m_interval, [this]() {
        if (OnTimer)
            OnTimer();
    });
    m_running = true;
}

void TTimer::Stop()
{
    // StopTimer is called only for a registered timer, so Stop can be called any number of times.
    if (m_running)
        CurrentDispatcher().StopTimer(m_id);
    m_running = false;
    m_id = 0;
}

} // namespace platform
