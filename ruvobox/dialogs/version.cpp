#include "version.h"

#include <cstdio>

#include <QApplication>
#include <QShowEvent>

#include "common/shellopen.h"
#include "common/versioninfo.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/dialogs/dialogtexts.h"
#include "platform/ui/handlerguard.h"

using namespace platform;

TfrmVersion::TfrmVersion(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFont(FormFont(12));
    setFixedSize(387, 139);
    SetColor(this, Qt::white);
    const QColor inactiveCaption
        = palette().color(QPalette::Inactive, QPalette::Window).darker(140);

    Gauge1 = new TGauge(this);
    SetBounds(Gauge1, 1, 0, 385, 4);
    Gauge1->SetBorder(false);
    Gauge1->SetShowText(false);
    Gauge1->SetForeColor(inactiveCaption);

    // The labels stack from the top edge and fill the window (69 + 19 + 16 + 35 = 139); the
    // thin bar lies over the top of the title strip.
    Label1 = new TLabel(this, "     Ruvobox");
    SetBounds(Label1, 0, 0, 387, 69);
    QFont titleFont(QStringLiteral("Tahoma"));
    // Without Tahoma the forms' own face, never a face the font configuration picks.
    titleFont.setFamilies({ QStringLiteral("Tahoma"), QStringLiteral("IPAPGothic") });
    titleFont.setPixelSize(48);
    Label1->setFont(titleFont);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetColor(Label1, palette().color(QPalette::Highlight));
    SetFontColor(Label1, inactiveCaption.lighter(170));

    Label2 = new TLabel(this);
    SetBounds(Label2, 0, 69, 387, 19);
    SetColor(Label2, Qt::white);
    SetFontColor(Label2, Qt::gray);

    Label4 = new TLabel(this, kVersionDescription);
    SetBounds(Label4, 0, 88, 387, 16);
    Label4->setFont(FormFont(16));
    SetFontColor(Label4, QColor(0, 0, 128));

    // The maker's notice with the year, from the version table.
    std::string notice = GetVersionInfoText(VersionKey::LegalCopyright);
    if (notice.empty())
        notice = "Ruvobox Project";
    Label3 = new TLabel(this, "\n" + std::string(30, ' ') + notice);
    SetBounds(Label3, 0, 104, 387, 35);
    SetFontColor(Label3, Qt::gray);
    SetHint(Label3, kVersionWebHint);

    Label5 = new TLabel(this);
    SetBounds(Label5, 275, 118, 18, 12);
    SetFontColor(Label5, QColor(255, 0, 255));
    // Three digits in 18 by 12 pixels.
    Label5->setFont(FormFont(9));
    Label5->hide();
    Gauge1->raise();

    for (TLabel* label : { Label1, Label2, Label4 }) {
        SetHint(label, kVersionHint);
        label->OnClick = [this]() { Label1Click(); };
    }
    Label3->OnClick = [this]() { Label3Click(); };
    Label3->setCursor(Qt::PointingHandCursor);

    Timer1.OnTimer = [this]() { Timer1Timer(); };
    Timer2.OnTimer = [this]() { Timer2Timer(); };
    FitCaptions(this);
}

int TfrmVersion::ShowModal()
{
    if (QWidget* owner = parentWidget() ? parentWidget() : QApplication::activeWindow()) {
        // Centred over the main window.
        const QRect area = owner->frameGeometry();
        move(area.center() - rect().center());
    }
    return exec();
}

void TfrmVersion::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        platform::Guarded(this, [this] { FormShow(); });
}

void TfrmVersion::hideEvent(QHideEvent* event)
{
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(false);
    QDialog::hideEvent(event);
}

void TfrmVersion::FormShow()
{
    Label2->SetCaption(std::string(41, ' ') + "Ver." + GetFileVersionText());
    Timer1.SetInterval(12000);
    Timer2.SetInterval(500);
    // The bar's timer goes first, so its last tick comes before the close at the same moment.
    Timer2.SetEnabled(true);
    Timer1.SetEnabled(true);
    m_counter = 0;
    Gauge1->SetProgress(0);
}

void TfrmVersion::Timer2Timer()
{
    ++m_counter;
    const int q = Timer1.Interval() / 470;
    const int progress = q > 0 ? m_counter * 100 / q : 100;
    char text[16];
    std::snprintf(text, sizeof text, "%.03d", progress);
    Label5->SetCaption(text);
    Gauge1->SetProgress(progress);
}

void TfrmVersion::Timer1Timer()
{
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(false);
    done(QDialog::Accepted);
}

void TfrmVersion::Label1Click()
{
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(false);
    done(QDialog::Accepted);
}

std::string MakerHomepage()
{
    const std::string url = GetVersionInfoText(VersionKey::Homepage);
    return url.empty() ? std::string(kRuvoboxHomepage) : url;
}

void TfrmVersion::Label3Click()
{
    // The notice promises the maker's web site, so the click opens the home page (the
    // version table's "Comments" entry is a sentence, not an address).
    OpenUrl(HomepageUrl.empty() ? MakerHomepage() : HomepageUrl);
}
