#pragma once

// Qt stand-ins for the class library's controls that the jukebox's forms use. They keep the
// names and the behaviour the forms rely on (captions and hints in ANSI text, Checked,
// Position, Lines, Enabled timers) and are ordinary Qt widgets underneath. Handlers are
// std::function members named after the events (OnClick, OnChange, OnTimer).

#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "platform/dispatcher/dispatcher.h"

namespace platform {

// Sets a widget's place and size in its parent's client pixels.
void SetBounds(QWidget* widget, int left, int top, int width, int height);
// The hint shown when the pointer rests on the widget (ANSI).
void SetHint(QWidget* widget, const std::string& hint);
std::string Hint(const QWidget* widget);
// Text colour of a label-like widget.
void SetFontColor(QWidget* widget, const QColor& color);
// Background colour; the widget then fills its background.
void SetColor(QWidget* widget, const QColor& color);
// The font of the forms: a Japanese Gothic face at the given pixel size.
QFont FormFont(int pixelSize);

// The smallest pixel size a caption is shrunk to so that it fits its control.
inline constexpr int kMinCaptionPixels = 9;
// Fits the fixed captions of the controls on root's window (check boxes, radio buttons, push
// buttons, labels) to their fixed sizes: a caption wider or taller than its control in the
// installed font has its control's font made smaller, a pixel at a time, down to
// kMinCaptionPixels. The Japanese faces of this system are wider than the ones the forms were
// laid out for. Returns the controls whose caption still does not fit.
std::vector<QWidget*> FitCaptions(QWidget* root);
// Whether the control's current caption fits its size in its font (controls without a
// caption fit).
bool CaptionFits(const QWidget* control);

// Static text. Transparent: only the text is drawn, the parent shows through.
class TLabel : public QLabel
{
public:
    explicit TLabel(QWidget* parent, const std::string& caption = {});
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    std::function<void()> OnClick;
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A panel: a frame that fills its background and may show a centred caption.
class TPanel : public QFrame
{
public:
    enum class Bevel { None, Raised, Lowered };
    explicit TPanel(QWidget* parent, Bevel bevel = Bevel::None);
    void SetCaption(const std::string& caption);
    std::string Caption() const { return m_caption; }
    void SetBevel(Bevel bevel);
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::string m_caption;
};

class TButton : public QPushButton
{
public:
    explicit TButton(QWidget* parent, const std::string& caption = {});
    std::string Caption() const;
    std::function<void()> OnClick;
};

class TCheckBox : public QCheckBox
{
public:
    explicit TCheckBox(QWidget* parent, const std::string& caption = {}, bool checked = false);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    std::string Caption() const;
};

class TRadioButton : public QRadioButton
{
public:
    explicit TRadioButton(QWidget* parent, const std::string& caption = {}, bool checked = false);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    std::string Caption() const;
};

class TGroupBox : public QGroupBox
{
public:
    explicit TGroupBox(QWidget* parent, const std::string& caption = {});
};

// One-line edit box. Text is ANSI; Hint (the tooltip) is kept as ANSI too, because forms use
// it to hold a value beside the displayed text.
class TEdit : public QLineEdit
{
public:
    explicit TEdit(QWidget* parent, const std::string& text = {});
    std::string Text() const;
    void SetText(const std::string& text);
    std::string HintText() const { return m_hint; }
    void SetHintText(const std::string& hint);

private:
    std::string m_hint;
    // The text as it was set, given back while the box still shows it: a path's bytes that a
    // widget cannot hold (not UTF-8, or "\\" and '"' inside a name) survive the round trip.
    std::string m_ansi;
    QString m_shown;
};

// Multi-line text; ReadOnly memos are logs and mailboxes.
class TMemo : public QPlainTextEdit
{
public:
    explicit TMemo(QWidget* parent);
    std::string Text() const;
    void SetText(const std::string& text);
    void AddLine(const std::string& line);
    std::vector<std::string> Lines() const;
    void Clear() { clear(); }
    std::function<void()> OnChange;
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The text as it was set (see TEdit), while the memo still shows it.
    std::string m_ansi;
    QString m_shown;
};

// Spin edit with MinValue/MaxValue. A text that is not a number reads as MinValue; leaving the
// box corrects an out-of-range value to the nearest bound (QSpinBox does both).
class TSpinEdit : public QSpinBox
{
public:
    TSpinEdit(QWidget* parent, int minValue, int maxValue, int value);
    int Value() const { return value(); }
    void SetValue(int v) { setValue(v); }
    void SetMaxLength(int digits);
};

// Progress gauge 0..MaxValue, drawn as a bar; ShowText draws the percentage.
class TGauge : public QWidget
{
public:
    explicit TGauge(QWidget* parent);
    int Progress() const { return m_progress; }
    void SetProgress(int progress);
    int MaxValue() const { return m_max; }
    void SetMaxValue(int maxValue);
    void SetForeColor(const QColor& color);
    void SetBackColor(const QColor& color);
    void SetShowText(bool show);
    void SetBorder(bool border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_progress = 0;
    int m_max = 100;
    QColor m_fore = QColor(0, 0, 128);
    QColor m_back = Qt::white;
    bool m_showText = true;
    bool m_border = true;
};

// The volume track bar: a thin owner-drawn horizontal slider.
class TjanTracker : public QSlider
{
public:
    explicit TjanTracker(QWidget* parent);
    int Position() const { return value(); }
    void SetPosition(int position);
    void SetRange(int minimum, int maximum) { setRange(minimum, maximum); }
    // Called when the user moves the thumb (not when SetPosition is called).
    std::function<void()> OnChange;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A drop-down list of ANSI lines.
class TComboBox : public QComboBox
{
public:
    explicit TComboBox(QWidget* parent);
    void SetItems(const std::vector<std::string>& items);
    std::vector<std::string> Items() const;
    std::string Text() const;
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index) { setCurrentIndex(index); }
};

// A picture control: shows its picture at its top-left corner, unscaled, and sizes itself to
// it when AutoSize is on. The picture is the data; drawing into it and calling update() shows
// the change.
class TImage : public QWidget
{
public:
    explicit TImage(QWidget* parent);
    QImage Picture;
    bool AutoSize = true;
    void SetPicture(const QImage& picture);
    std::function<void(QMouseEvent*)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A menu item: a caption, an optional check mark and a click handler.
class TMenuItem : public QAction
{
public:
    TMenuItem(QObject* parent, const std::string& caption, std::function<void()> onClick = {});
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked);
    std::string Caption() const;
    std::function<void()> OnClick;
};

// Pop-up menu with sub-menus, built from TMenuItems.
class TPopupMenu : public QMenu
{
public:
    explicit TPopupMenu(QWidget* parent);
    TMenuItem* AddItem(const std::string& caption, std::function<void()> onClick = {});
    TPopupMenu* AddSubMenu(const std::string& caption);
    void AddSeparator() { addSeparator(); }
};

// A repeating timer on the process's dispatcher, so tests drive it with their own clock.
class TTimer
{
public:
    TTimer() = default;
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Milliseconds. Changing the interval of a running timer restarts it.
    int Interval() const { return m_interval; }
    void SetInterval(int intervalMs);
    std::function<void()> OnTimer;

private:
    void Restart();
    void Stop();
    bool m_enabled = false;
    int m_interval = 1000;
    Dispatcher::TimerId m_id = 0;
    bool m_running = false;
};

} // namespace platform
