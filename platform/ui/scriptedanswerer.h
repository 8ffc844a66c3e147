#pragma once

// A DialogProvider for tests: answers message boxes from a script and records every box shown.
// A box for which no answer is scripted is recorded and answered as if it had been closed
// without choosing (Cancel where there is one); such boxes count as unexpected.

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/dialogprovider.h"

namespace platform {

class ScriptedAnswerer : public DialogProvider
{
public:
    struct Shown
    {
        std::string text; // ANSI
        std::string caption; // ANSI
        unsigned flags = 0;
        int answer = 0;
        bool wasScripted = false;
    };

    // Queues the answer for the next box.
    void Answer(int result);
    // Queues an answer that is given only when the box's text matches; a box with another
    // text is answered as unexpected and the answer stays queued.
    void AnswerWhen(const std::string& text, int result);

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;

    // File and folder dialogs: answers are queued apart from the message boxes and given to
    // the dialogs in order, whatever their kind; an unscripted dialog is cancelled.
    enum class DialogKind { Open, Save, Picture, Folder };
    struct FileDialogShown
    {
        DialogKind kind = DialogKind::Open;
        FileDialogOptions options; // title and initialFolder are set for a folder dialog too
        std::string status; // folder dialog only
        bool wasScripted = false;
        bool wasCancelled = true;
    };
    // Queues the files (ANSI paths) the next file dialog returns, or the folder the next
    // folder dialog returns (the first entry).
    void AnswerFiles(std::vector<std::string> files, int filterIndex = 1);
    // Queues a Cancel for the next file or folder dialog.
    void CancelDialog();

    std::optional<FileDialogResult> OpenFile(const FileDialogOptions& options) override;
    std::optional<FileDialogResult> SaveFile(const FileDialogOptions& options) override;
    std::optional<FileDialogResult> OpenPicture(const FileDialogOptions& options) override;
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& status,
        const std::string& initialFolder) override;

    const std::vector<FileDialogShown>& FileDialogs() const { return m_fileDialogs; }
    size_t PendingFileAnswers() const { return m_fileScript.size(); }

    const std::vector<Shown>& Boxes() const { return m_shown; }
    size_t UnexpectedCount() const;
    size_t PendingAnswers() const { return m_script.size(); }
    void Clear();

private:
    struct Step
    {
        bool matchText = false;
        std::string text;
        int result = 0;
    };
    std::deque<Step> m_script;
    std::vector<Shown> m_shown;

    std::optional<FileDialogResult> NextFileAnswer(FileDialogShown shown);
    std::deque<std::optional<FileDialogResult>> m_fileScript;
    std::vector<FileDialogShown> m_fileDialogs;
};

} // namespace platform
