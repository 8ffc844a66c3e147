#pragma once

// A label that shows caption RTF (see rtfreader.h) as Qt rich text: transparent over whatever
// is drawn beneath it, no mouse or keyboard interaction, word wrap within its width; or, as a
// single line, the first paragraph unwrapped and cut with "…" where it would leave the label.

#include <string>
#include <string_view>

#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace platform {

class TRtfLabelB : public QWidget
{
public:
    explicit TRtfLabelB(QWidget* parent = nullptr);

    // rtf is ANSI (CP932) bytes; the label keeps them as given.
    void SetRtfText(const std::string& rtf);
    void SetSingleLine(bool singleLine);
    std::string RtfText() const { return m_rtf; }
    QString PlainText() const;
    const QTextDocument& Document() const { return m_document; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Lay();
    void ElideToWidth();

    bool m_singleLine = false;
    std::string m_rtf;
    QTextDocument m_document;
};

// The installed font families that stand in for a font the RTF names (UTF-8 name, as the
// reader gives it), best first; every list ends in Japanese faces.
QStringList RtfFontFamilies(std::string_view face);

} // namespace platform
