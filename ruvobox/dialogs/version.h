#pragma once

// The version splash: the program's name and version over a thin progress bar that fills in
// twelve seconds, when the splash closes itself; a click on the upper labels closes it at once.

#include <string>

#include <QDialog>

#include "platform/ui/controls.h"

class TfrmVersion : public QDialog
{
public:
    explicit TfrmVersion(QWidget* parent = nullptr);

    // Shows the splash modally, centred over the main window.
    int ShowModal();

    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void Label1Click();
    void Label3Click();

    // The progress counter of Timer2 and the bar's value.
    int Counter() const { return m_counter; }

    platform::TGauge* Gauge1;
    platform::TLabel* Label1;
    platform::TLabel* Label2;
    platform::TLabel* Label4;
    platform::TLabel* Label3;
    platform::TLabel* Label5;
    platform::TTimer Timer1; // closes the splash
    platform::TTimer Timer2; // moves the bar

    // Where the maker's notice leads; empty: the version table's home page.
    std::string HomepageUrl;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int32_t m_counter = 0;
};

// The maker's web page: the version table's "Homepage" entry, or this address when the table
// has none.
inline constexpr char kRuvoboxHomepage[] = "https://ruvobox.example.org/";
std::string MakerHomepage();
