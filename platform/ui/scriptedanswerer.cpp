#include "platform/ui/scriptedanswerer.h"

namespace platform {

void ScriptedAnswerer::Answer(int result)
{
    m_script.push_back(Step { false, {}, result });
}

void ScriptedAnswerer::AnswerWhen(const std::string& text, int result)
{
    m_script.push_back(Step { true, text, result });
}

int ScriptedAnswerer::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    Shown shown { text, caption, flags, DefaultCloseResult(flags), false };
    if (!m_script.empty() && (!m_script.front().matchText || m_script.front().text == text)) {
        shown.answer = m_script.front().result;
        shown.wasScripted = true;
        m_script.pop_front();
    }
    m_shown.push_back(shown);
    return shown.answer;
}

size_t ScriptedAnswerer::UnexpectedCount() const
{
    size_t count = 0;
    for (const Shown& shown : m_shown) {
        if (!shown.wasScripted)
            ++count;
    }
    return count;
}

void ScriptedAnswerer::Clear()
{
    m_script.clear();
    m_shown.clear();
    m_fileScript.clear();
    m_fileDialogs.clear();
}

void ScriptedAnswerer::AnswerFiles(std::vector<std::string> files, int filterIndex)
{
    FileDialogResult result;
    result.files = std::move(files);
    result.filterIndex = filterIndex;
    m_fileScript.push_back(std::move(result));
}

void ScriptedAnswerer::CancelDialog()
{
    m_fileScript.push_back(std::nullopt);
}

std::optional<FileDialogResult> ScriptedAnswerer::NextFileAnswer(FileDialogShown shown)
{
    std::optional<FileDialogResult> answer;
    if (!m_fileScript.empty()) {
        answer = std::move(m_fileScript.front());
        m_fileScript.pop_front();
        shown.wasScripted = true;
    }
    if (answer && answer->files.empty())
        answer.reset();
    shown.wasCancelled = !answer.has_value();
    m_fileDialogs.push_back(std::move(shown));
    return answer;
}

std::optional<FileDialogResult> ScriptedAnswerer::OpenFile(const FileDialogOptions& options)
{
    return NextFileAnswer(FileDialogShown { DialogKind::Open, options, {}, false, true });
}

std::optional<FileDialogResult> ScriptedAnswerer::SaveFile(const FileDialogOptions& options)
{
    return NextFileAnswer(FileDialogShown { DialogKind::Save, options, {}, false, true });
}

std::optional<FileDialogResult> ScriptedAnswerer::OpenPicture(const FileDialogOptions& options)
{
    return NextFileAnswer(FileDialogShown { DialogKind::Picture, options, {}, false, true });
}

std::optional<std::string> ScriptedAnswerer::BrowseFolder(
    const std::string& title, const std::string& status, const std::string& initialFolder)
{
    FileDialogOptions options;
    options.title = title;
    options.initialFolder = initialFolder;
    const auto answer = NextFileAnswer(FileDialogShown { DialogKind::Folder, options, status, false, true });
    if (!answer)
        return std::nullopt;
    return answer->files.front();
}

} // namespace platform
