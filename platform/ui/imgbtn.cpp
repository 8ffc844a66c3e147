#include "imgbtn.h"
#include "platform/ui/handlerguard.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls.h"
#include "qtansi.h"

namespace platform {

TImgBtn::TImgBtn(QWidget* parent)
    : QAbstractButton(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (OnClick)
            Guarded(this, [this] { OnClick(); });
    });
}

void TImgBtn::SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& down)
{
    m_normal = normal;
    m_hover = hover.isNull() ? normal : hover;
    m_down = down.isNull() ? normal : down;
    Show(m_normal);
}

bool TImgBtn::LoadPictures(
    const std::string& normalPath, const std::string& hoverPath, const std::string& downPath)
{
    QPixmap normal(AnsiToQString(normalPath));
    if (normal.isNull())
        return false;
    SetPictures(normal, QPixmap(AnsiToQString(hoverPath)), QPixmap(AnsiToQString(downPath)));
    return true;
}

void TImgBtn::ShowNormal() { Show(m_normal); }

void TImgBtn::Show(const QPixmap& picture)
{
    m_current = picture;
    if (!picture.isNull() && size() != picture.size())
        resize(picture.size());
    update();
}

QSize TImgBtn::sizeHint() const { return m_current.isNull() ? QSize(16, 16) : m_current.size(); }

void TImgBtn::paintEvent(QPaintEvent*)
{
    if (m_current.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_current);
}

void TImgBtn::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (isEnabled())
        Show(isDown() ? m_down : m_hover);
}

void TImgBtn::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    Show(m_normal);
}

void TImgBtn::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        Show(m_down);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    Show(inside ? m_hover : m_normal);
    QAbstractButton::mouseReleaseEvent(event);
}

void TImgBtn::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    QAbstractButton::mouseMoveEvent(event);
}

TTransparentButton::TTransparentButton(QWidget* parent, const std::string& caption)
    : QAbstractButton(parent)
    , m_caption(caption)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (OnClick)
            Guarded(this, [this] { OnClick(); });
    });
}

void TTransparentButton::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TTransparentButton::SetTextAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TTransparentButton::SetTextColor(const QColor& color)
{
    m_color = color;
    update();
}

void TTransparentButton::SetShowHint(bool show) { m_showHint = show; }

QRect TTransparentButton::TextRect() const { return rect().adjusted(1, 0, -1, 0); }

QFont TTransparentButton::TextFont() const
{
    const QString text = AnsiToQString(m_caption);
    const QRect area = TextRect();
    QFont shown = font();
    for (;;) {
        const QFontMetrics metrics(shown);
        const bool fits
            = metrics.horizontalAdvance(text) <= area.width() && metrics.height() <= area.height();
        if (fits || shown.pixelSize() <= kMinCaptionPixels)
            return shown;
        shown.setPixelSize(shown.pixelSize() - 1);
    }
}

QString TTransparentButton::ShownText() const
{
    const QString text = AnsiToQString(m_caption);
    return QFontMetrics(TextFont()).elidedText(text, Qt::ElideRight, TextRect().width());
}

void TTransparentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(TextFont());
    painter.drawText(TextRect(), static_cast<int>(m_alignment), ShownText());
}

void TTransparentButton::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        Guarded(this, [this, event] { OnMouseMove(event); });
    QAbstractButton::mouseMoveEvent(event);
}

bool TTransparentButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_showHint)
        return true;
    return QAbstractButton::event(event);
}

} // namespace platform
