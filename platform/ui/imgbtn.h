#pragma once

// Buttons that sit on a skin: a picture button with normal, hover and pressed pictures, and a
// transparent text button that draws only its caption.

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QPixmap>

namespace platform {

// Picture button. It sizes itself to its pictures, draws nothing where they are transparent,
// shows the hover picture while the pointer is over it and the pressed one while held.
class TImgBtn : public QAbstractButton
{
public:
    explicit TImgBtn(QWidget* parent);

    // Sets the picture (the one shown now) and the three state pictures.
    void SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& down);
    // Loads the three state pictures from files; a missing hover or pressed file reuses the
    // normal picture. False when the normal picture cannot be read.
    bool LoadPictures(
        const std::string& normalPath, const std::string& hoverPath, const std::string& downPath);
    // Shows the normal picture (after a state picture was showing).
    void ShowNormal();

    const QPixmap& Picture() const { return m_current; }
    const QPixmap& NormalPicture() const { return m_normal; }
    const QPixmap& HoverPicture() const { return m_hover; }
    const QPixmap& DownPicture() const { return m_down; }

    QSize sizeHint() const override;

    std::function<void()> OnClick;
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Show(const QPixmap& picture);
    QPixmap m_current;
    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_down;
};

// A text field that looks like a label: no face, no frame, only the caption in its font
// colour; it still takes clicks. Alignment follows Qt's flags. A caption wider than the field
// is drawn in a smaller size that fits (down to 9 pixels), and one that does not fit even then
// ends in an ellipsis, so no text is cut off unnoticed.
class TTransparentButton : public QAbstractButton
{
public:
    explicit TTransparentButton(QWidget* parent, const std::string& caption = {});

    void SetCaption(const std::string& caption);
    std::string Caption() const { return m_caption; }
    void SetTextAlignment(Qt::Alignment alignment);
    void SetTextColor(const QColor& color);
    // With hints off the tooltip is kept but not shown.
    void SetShowHint(bool show);
    bool ShowHint() const { return m_showHint; }

    // The area the caption is drawn in, the font it is drawn in and the text drawn.
    QRect TextRect() const;
    QFont TextFont() const;
    QString ShownText() const;

    std::function<void()> OnClick;
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::string m_caption;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    QColor m_color = Qt::black;
    bool m_showHint = true;
};

} // namespace platform
