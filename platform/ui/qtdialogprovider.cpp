#include "qtdialogprovider.h"

#include <cstdio>

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "qtansi.h"

namespace platform {

namespace {

    QString DialogText(const std::string& ansi)
    {
        QString text = AnsiToQString(ansi);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text;
    }

    QString FilePathToQString(const std::string& ansiPath) { return AnsiToQPath(ansiPath); }

} // namespace

QStringList QtFilterList(const std::string& ansiFilter)
{
    QStringList result;
    const QStringList parts = AnsiToQString(ansiFilter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns ("Mp3/Wav(*.mp3;*.wav)") shows them
        // once, in the form the dialog reads.
        QString name = parts[i];
        const QString shown = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        if (name.endsWith(shown))
            name.chop(shown.size());
        else
            name += QLatin1Char(' ');
        result << name + QLatin1Char('(') + patterns + QLatin1Char(')');
    }
    return result;
}

QtDialogProvider::QtDialogProvider(std::string title)
    : m_title(std::move(title))
{
}

int QtDialogProvider::MessageBox(
    const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(DialogText(caption.empty() ? m_title : caption));
    box.setText(DialogText(text));
    switch (flags & kMbIconMask) {
    case kMbIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case kMbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case kMbIconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case kMbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int result;
    };
    std::vector<Choice> choices;
    switch (flags & kMbButtonMask) {
    case kMbOkCancel:
        choices = { { QMessageBox::Ok, kIdOk }, { QMessageBox::Cancel, kIdCancel } };
        break;
    case kMbAbortRetryIgnore:
        choices = { { QMessageBox::Abort, kIdAbort }, { QMessageBox::Retry, kIdRetry },
            { QMessageBox::Ignore, kIdIgnore } };
        break;
    case kMbYesNoCancel:
        choices = { { QMessageBox::Yes, kIdYes }, { QMessageBox::No, kIdNo },
            { QMessageBox::Cancel, kIdCancel } };
        break;
    case kMbYesNo:
        choices = { { QMessageBox::Yes, kIdYes }, { QMessageBox::No, kIdNo } };
        break;
    case kMbRetryCancel:
        choices = { { QMessageBox::Retry, kIdRetry }, { QMessageBox::Cancel, kIdCancel } };
        break;
    default:
        choices = { { QMessageBox::Ok, kIdOk } };
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    box.setDefaultButton(choices.front().button);
    // Also on standard error: a box on a screen nobody looks at (a kiosk, a session being
    // torn down) leaves a trace in the session's log.
    std::fprintf(stderr, "Ruvobox: message box \"%s: %s\"\n", box.windowTitle().toUtf8().constData(),
        box.text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8().constData());
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Choice& c : choices) {
        if (c.button == pressed)
            return c.result;
    }
    // Closed without a button: Cancel where there is one, else the only (first) button.
    for (const Choice& c : choices) {
        if (c.result == kIdCancel)
            return kIdCancel;
    }
    return choices.front().result;
}

std::optional<FileDialogResult> QtDialogProvider::RunFileDialog(
    const FileDialogOptions& options, bool save, bool preview)
{
    QFileDialog dialog(QApplication::activeWindow(), DialogText(options.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save       ? QFileDialog::AnyFile
            : options.multiSelect ? QFileDialog::ExistingFiles
                                  : QFileDialog::ExistingFile);
    const QStringList filters = QtFilterList(options.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = std::clamp(options.filterIndex, 1, static_cast<int>(filters.size()));
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!options.initialFolder.empty())
        dialog.setDirectory(FilePathToQString(options.initialFolder));
    if (!options.fileName.empty())
        dialog.selectFile(FilePathToQString(options.fileName));
    if (!options.defaultExt.empty()) {
        QString ext = AnsiToQString(options.defaultExt);
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        dialog.setDefaultSuffix(ext);
    }
    QLabel* previewLabel = nullptr;
    if (preview) {
        // The picture preview needs Qt's own dialog; a native one cannot take extra widgets.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            previewLabel = new QLabel(&dialog);
            previewLabel->setFixedSize(160, 160);
            previewLabel->setAlignment(Qt::AlignCenter);
            previewLabel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            grid->addWidget(previewLabel, 1, grid->columnCount(), grid->rowCount() - 1, 1);
            QObject::connect(&dialog, &QFileDialog::currentChanged, previewLabel,
                [previewLabel](const QString& path) {
                    QPixmap picture(path);
                    if (picture.isNull()) {
                        previewLabel->clear();
                        return;
                    }
                    previewLabel->setPixmap(picture.scaled(previewLabel->size() - QSize(4, 4),
                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
                });
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    FileDialogResult result;
    for (const QString& file : dialog.selectedFiles())
        result.files.push_back(QPathToAnsi(file));
    if (result.files.empty())
        return std::nullopt;
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    result.filterIndex = chosen >= 0 ? static_cast<int>(chosen) + 1 : options.filterIndex;
    return result;
}

std::optional<FileDialogResult> QtDialogProvider::OpenFile(const FileDialogOptions& options)
{
    return RunFileDialog(options, false, false);
}

std::optional<FileDialogResult> QtDialogProvider::SaveFile(const FileDialogOptions& options)
{
    return RunFileDialog(options, true, false);
}

std::optional<FileDialogResult> QtDialogProvider::OpenPicture(const FileDialogOptions& options)
{
    return RunFileDialog(options, false, true);
}

std::optional<std::string> QtDialogProvider::BrowseFolder(
    const std::string& title, const std::string& status, const std::string& initialFolder)
{
    QFileDialog dialog(QApplication::activeWindow(), DialogText(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!status.empty())
        dialog.setLabelText(QFileDialog::LookIn, DialogText(status));
    if (!initialFolder.empty())
        dialog.setDirectory(FilePathToQString(initialFolder));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QPathToAnsi(dialog.selectedFiles().front());
}

} // namespace platform
